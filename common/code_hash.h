// code_hash.h: the stored form of the administrator's verification code,
// line 1 of verify.dat (docs/data-files.md).
//
// Every writer stores a salted, slow hash of the code: yescrypt through the
// system's crypt_r (libxcrypt), "$y$" followed by the cost, the salt and the
// hash. Nothing that is stored, sent or logged gives the code back. Older
// installations hold one of two older forms, which are read alike until the
// next successful login rewrites them hashed:
//   - the scrambled form: a number, the filler run "fZqWxJbVy", a number,
//     the filler run "kTrUsLmPoNe", a number, the marker run "GhDa", a
//     shift digit (1 to 8) and the code with every byte lowered by the shift;
//   - the plain code, as typed into the file by hand.
// A line that begins with "$" and reads as a setting of one of libxcrypt's
// hashing methods is a hash; any other line holding the marker run is
// scrambled, and the rest is plain.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class StoredCodeForm { hashed, scrambled, plain };
StoredCodeForm stored_code_form(std::string_view line);

// Rebuilds the code from a scrambled text in place; a text without the
// marker run is returned unchanged. Returns the argument.
std::string& decode_cookie(std::string& text);

// A code that is empty or holds nothing but blanks (spaces, tabs): such a
// code authorises nobody, whether stored or presented.
bool is_blank_code(std::string_view code);

// The hashed form of `code` with a fresh salt from the kernel; nullopt when
// the system's crypt gives none (no randomness, no memory).
std::optional<std::string> hash_code(std::string_view code);

// True when line 1 of verify.dat stores a code that can authorise: not
// empty, and not an older form of a blank code.
bool stored_code_usable(std::string_view line);

// True when `presented` is the code that `line` stores, in any of the three
// forms; never for a blank code on either side. A hashed line costs one
// hash whatever `presented` is, and the comparison takes a time that does
// not tell how many leading bytes of a guess were right.
bool code_matches(std::string_view line, std::string_view presented);
