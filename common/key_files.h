// key_files.h: the installation's secret keys (signing.key for the signed
// banner addresses, session.key for the administrator's login sessions).
//
// A key file holds one line: 32 random bytes from the kernel (getrandom) as
// 64 lower-case hex digits. It has the permissions 0600, readable by the
// web server's user only, and so has its temporary file from the moment it
// is created. A file that holds no key (another line, another length) is
// read as no key. No page shows a key, and nothing prints or logs one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// `n` bytes from the kernel's random source; nullopt when the kernel gives
// none. A key or a session id never comes from anything weaker.
std::optional<std::string> kernel_random_bytes(std::size_t n);

// The bytes of an even run of lower-case hex digits (the one spelling that
// hex_text writes); nullopt for anything else.
std::optional<std::string> from_hex(std::string_view hex);

// The key of `file`, 32 bytes; nullopt when the file is missing, unreadable
// or holds no key.
std::optional<std::string> read_key_file(const std::string& file);
// The key of `file`, made first when there is none. Under the file's lock a
// key that another program wrote meanwhile is kept, so that of two programs
// making it at once both end up with the one that took the name. nullopt
// when there is none and none could be written.
std::optional<std::string> key_of_file(const std::string& file);
// Writes a new random key over the old one. True when the new key is in
// place; false leaves the old one.
bool renew_key_file(const std::string& file);
