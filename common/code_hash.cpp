// code_hash.cpp: the stored forms of the verification code (see code_hash.h).
#include "code_hash.h"

#include "verification.h"

#include <cctype>
#include <crypt.h>
#include <memory>

namespace {

constexpr std::string_view MARKER = "GhDa";
constexpr const char* HASH_METHOD = "$y$";

// crypt_rn of `phrase` with `setting` (a hash or a new salt); nullopt when
// the setting names no method libxcrypt has, or it fails. Its work area is
// 32 KiB: on the heap, and zeroed as crypt_rn asks.
std::optional<std::string> crypt_of(std::string_view phrase, std::string_view setting) {
  auto data = std::make_unique<crypt_data>();
  const std::string p(phrase), s(setting);
  const char* out = crypt_rn(p.c_str(), s.c_str(), data.get(), sizeof(crypt_data));
  if (!out || out[0] == '*') return std::nullopt;
  return std::string(out);
}

// The code a line of an older form stores.
std::string older_code(std::string_view line) {
  std::string code(line);
  return decode_cookie(code);
}

}  // namespace

StoredCodeForm stored_code_form(std::string_view line) {
  if (line.starts_with('$') && crypt_checksalt(std::string(line).c_str()) == CRYPT_SALT_OK) {
    return StoredCodeForm::hashed;
  }
  return line.find(MARKER) == std::string_view::npos ? StoredCodeForm::plain : StoredCodeForm::scrambled;
}

std::string& decode_cookie(std::string& text) {
  auto at = text.find(MARKER);
  if (at == std::string::npos) return text;
  std::size_t pos = at + MARKER.size();
  int shift = 0;
  if (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) shift = text[pos] - '0';
  std::string code;
  for (std::size_t i = pos + 1; i < text.size(); ++i) {
    code += static_cast<char>(static_cast<unsigned char>(static_cast<unsigned char>(text[i]) + shift));
  }
  text = code;
  return text;
}

bool is_blank_code(std::string_view code) {
  return code.find_first_not_of(" \t") == std::string_view::npos;
}

std::optional<std::string> hash_code(std::string_view code) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // No random bytes given: libxcrypt takes them from the kernel.
  if (!crypt_gensalt_rn(HASH_METHOD, 0, nullptr, 0, setting, sizeof setting)) return std::nullopt;
  return crypt_of(code, setting);
}

bool stored_code_usable(std::string_view line) {
  if (line.empty()) return false;
  return stored_code_form(line) == StoredCodeForm::hashed || !is_blank_code(older_code(line));
}

bool code_matches(std::string_view line, std::string_view presented) {
  if (!stored_code_usable(line)) return false;
  if (stored_code_form(line) == StoredCodeForm::hashed) {
    // The hash is computed before the blank test, so that a refusal takes
    // the time of every other.
    const auto computed = crypt_of(presented, line);
    return computed && same_secret(*computed, line) && !is_blank_code(presented);
  }
  return same_secret(older_code(line), presented) && !is_blank_code(presented);
}
