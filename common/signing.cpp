// signing.cpp: the signing option, the installation's key, the signature of
// a banner address and the verdict on a request's address (see signing.h).
#include "signing.h"

#include "data_files.h"
#include "key_files.h"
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

namespace {

constexpr std::size_t NONCE_DIGITS = 16;
constexpr std::size_t SIGNATURE_DIGITS = 32;
// Longer than any time in seconds a clock will show.
constexpr std::size_t ISSUED_DIGITS_MAX = 18;

long long window_of(AddressUse use) { return use == AddressUse::display ? DISPLAY_WINDOW_SECONDS : CLICK_WINDOW_SECONDS; }

const char* name_of(AddressUse use) { return use == AddressUse::display ? "display" : "click"; }

}  // namespace

bool signing_enabled(const std::string& dir) {
  const auto text = read_whole_file(signing_option_file(dir));
  return text && !text->empty() && ((*text)[0] == 'E' || (*text)[0] == 'e');
}

std::string signing_option_text(bool on) { return on ? "Enabled\n" : "Disabled\n"; }

std::optional<std::string> read_signing_key(const std::string& dir) { return read_key_file(signing_key_file(dir)); }

std::optional<std::string> signing_key(const std::string& dir) { return key_of_file(signing_key_file(dir)); }

bool make_new_signing_key(const std::string& dir) { return renew_key_file(signing_key_file(dir)); }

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
