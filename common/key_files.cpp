// key_files.cpp: the installation's secret keys (see key_files.h).
#include "key_files.h"

#include "file_lines.h"
#include "locked_files.h"
#include "sha256.h"

#include <cerrno>
#include <sys/random.h>

namespace {

constexpr std::size_t KEY_BYTES = 32;

// A lower-case hex digit's value, else -1. Upper case is refused, unlike in
// a percent escape: a key has one spelling, the one hex_text writes.
int lower_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The key held by a key file's text: its first line, 64 hex digits.
std::optional<std::string> key_in(std::string_view text) {
  const std::string_view line = text.substr(0, text.find('\n'));
  if (line.size() != 2 * KEY_BYTES) return std::nullopt;
  return from_hex(line);
}

// A new key file's text, or nullopt when the kernel gives no randomness.
std::optional<std::string> new_key_text() {
  auto key = kernel_random_bytes(KEY_BYTES);
  if (!key) return std::nullopt;
  return hex_text(*key) + "\n";
}

}  // namespace

std::optional<std::string> kernel_random_bytes(std::size_t n) {
  std::string bytes(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::getrandom(bytes.data() + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    got += static_cast<std::size_t>(r);
  }
  return bytes;
}

std::optional<std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = lower_hex_value(hex[i]), low = lower_hex_value(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

std::optional<std::string> read_key_file(const std::string& file) {
  const auto text = read_whole_file(file);
  if (!text) return std::nullopt;
  return key_in(*text);
}

std::optional<std::string> key_of_file(const std::string& file) {
  if (auto key = read_key_file(file)) return key;
  // Under the file's lock a key that another program wrote meanwhile is
  // kept; only a missing file or one without a key gets a new one.
  const Status made = replace_private_file(file, [](const std::optional<std::string>& current) {
    if (current && key_in(*current)) return std::optional<std::string>();
    return new_key_text();
  });
  if (!made.ok()) return std::nullopt;
  return read_key_file(file);
}

bool renew_key_file(const std::string& file) {
  auto text = new_key_text();
  if (!text) return false;
  return replace_private_file(file, [&](const std::optional<std::string>&) { return text; }).changed();
}
