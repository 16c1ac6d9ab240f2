// signing.cpp: the signing option, the installation's key, the signature of
// a banner address and the verdict on a request's address (see signing.h).
#include "signing.h"

#include "data_files.h"
#include "locked_files.h"
#include "records.h"
#include "request.h"
#include "runtime.h"
#include "settings.h"
#include "verification.h"
#include "sha256.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

constexpr std::size_t KEY_BYTES = 32;
constexpr std::size_t NONCE_DIGITS = 16;
constexpr std::size_t SIGNATURE_DIGITS = 32;
// Longer than any time in seconds a clock will show.
constexpr std::size_t ISSUED_DIGITS_MAX = 18;

// A lower-case hex digit's value, else -1. Upper case is refused, unlike in
// a percent escape: a key has one spelling, the one hex_text writes.
int lower_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of an even run of lower-case hex digits; nullopt for anything
// else.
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

// `n` bytes from the kernel's random source. A key never comes from
// anything weaker: nullopt when the kernel gives none.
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

long long window_of(AddressUse use) { return use == AddressUse::display ? DISPLAY_WINDOW_SECONDS : CLICK_WINDOW_SECONDS; }

const char* name_of(AddressUse use) { return use == AddressUse::display ? "display" : "click"; }

}  // namespace

bool signing_enabled(const std::string& dir) {
  const auto text = read_whole_file(signing_option_file(dir));
  return text && !text->empty() && ((*text)[0] == 'E' || (*text)[0] == 'e');
}

std::string signing_option_text(bool on) { return on ? "Enabled\n" : "Disabled\n"; }

std::optional<std::string> read_signing_key(const std::string& dir) {
  const auto text = read_whole_file(signing_key_file(dir));
  if (!text) return std::nullopt;
  return key_in(*text);
}

std::optional<std::string> signing_key(const std::string& dir) {
  if (auto key = read_signing_key(dir)) return key;
  // Under the file's lock a key that another program wrote meanwhile is
  // kept; only a missing file or one without a key gets a new one.
  const Status made = replace_private_file(signing_key_file(dir), [](const std::optional<std::string>& current) {
    if (current && key_in(*current)) return std::optional<std::string>();
    return new_key_text();
  });
  if (!made.ok()) return std::nullopt;
  return read_signing_key(dir);
}

bool make_new_signing_key(const std::string& dir) {
  auto text = new_key_text();
  if (!text) return false;
  return replace_private_file(signing_key_file(dir), [&](const std::optional<std::string>&) { return text; }).changed();
}

std::string address_signature(std::string_view key, int number, std::string_view account, long long issued,
                              std::string_view nonce) {
  // Every part but the account name is digits; a known account's name holds
  // no line feed, so the message names one address only.
  std::string message = std::to_string(number);
  message += '\n';
  message += account;
  message += '\n';
  message += std::to_string(issued);
  message += '\n';
  message += nonce;
  return digest_hex(hmac_sha256(key, message), SIGNATURE_DIGITS / 2);
}

std::string signed_address_fields(int number, const std::string& account) {
  const std::string& dir = settings().LOG_PATH;
  if (!signing_enabled(dir)) return "";
  const auto key = signing_key(dir);
  if (!key) {
    std::fprintf(stderr, "banner addresses not signed: no key in %s, and none could be written: %s\n",
                 signing_key_file(dir).c_str(), std::strerror(errno));
    return "";
  }
  // The nonce needs to be unique, not secret: the key keeps it from being
  // chosen by anyone else. The process's generator is seeded from the kernel.
  char nonce[NONCE_DIGITS + 1];
  std::snprintf(nonce, sizeof nonce, "%08x%08x", random_number(), random_number());
  const long long issued = static_cast<long long>(current_time());
  return "&amp;ISSUED=" + std::to_string(issued) + "&amp;NONCE=" + nonce +
         "&amp;SIG=" + address_signature(*key, number, account, issued, nonce);
}

AddressVerdict judge_address(AddressUse use, int number, const std::string& account, long long now) {
  const std::string& dir = settings().LOG_PATH;
  if (!signing_enabled(dir)) return AddressVerdict::countable;
  const auto issued_text = parse("ISSUED"), nonce = parse("NONCE"), signature = parse("SIG");
  if (!issued_text || !nonce || !signature) return AddressVerdict::unsigned_address;
  if (!is_decimal(*issued_text, ISSUED_DIGITS_MAX) || nonce->size() != NONCE_DIGITS ||
      !from_hex(*nonce) || signature->size() != SIGNATURE_DIGITS) {
    return AddressVerdict::forged;
  }
  const auto signature_bytes = from_hex(*signature);
  const auto key = read_signing_key(dir);
  if (!signature_bytes || !key) return AddressVerdict::forged;
  const long long issued = std::stoll(*issued_text);
  if (!same_secret(address_signature(*key, number, account, issued, *nonce), *signature)) return AddressVerdict::forged;
  if (issued > now + CLOCK_LEEWAY_SECONDS || now - issued > window_of(use)) return AddressVerdict::expired;
  switch (record_address_use(use, issued, *signature_bytes, now)) {
    case FirstUse::first: return AddressVerdict::countable;
    case FirstUse::again: return AddressVerdict::used;
    case FirstUse::unrecorded: break;
  }
  // Counting an address whose use cannot be recorded would let it count
  // again and again: it counts nothing, and the log says why.
  std::fprintf(stderr, "%s of account %s not counted: its use could not be recorded in %s: %s\n", name_of(use),
               account.c_str(), used_addresses_directory(dir).c_str(), std::strerror(errno));
  return AddressVerdict::unrecorded;
}
