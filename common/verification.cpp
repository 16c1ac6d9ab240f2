// verification.cpp: the administrator's verification code, its scrambled
// form in verify.dat and in the X10X cookie, and the per-request check.
//
// Scrambled form: number, FILLER_ONE, number, FILLER_TWO, number, MARKER,
// the shift digit (1 to 8) and the code with every byte lowered by the shift.
// Every program reads what another wrote, so the three runs never change.
// The cookie carries that form with cookie-unsafe bytes written as %XX:
// lowering by the shift can produce ";", "," or control bytes, which
// browsers cut or refuse.
#include "verification.h"

#include "data_files.h"
#include "records.h"
#include "request.h"
#include "runtime.h"
#include "settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <unistd.h>

std::string VERIFY;

namespace {

constexpr std::string_view FILLER_ONE = "fZqWxJbVy";
constexpr std::string_view FILLER_TWO = "kTrUsLmPoNe";
constexpr std::string_view MARKER = "GhDa";
constexpr std::size_t MAX_CODE = 199;
// The longest scrambled code read from verify.dat or the cookie, and the
// longest address prefix of the address check.
constexpr std::size_t SCRAMBLED_CODE_CAPACITY = 799;

// The program named in the refusal log; none (nothing is logged) until
// begin_admin_program.
const char* refusal_program = nullptr;

// Equal-length-independent comparison: the time taken does not tell how
// many leading bytes of a guess were right.
bool same_code(std::string_view a, std::string_view b) {
  std::size_t n = a.size() > b.size() ? a.size() : b.size();
  unsigned diff = static_cast<unsigned>(a.size() ^ b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned>(x ^ y);
  }
  return diff == 0;
}

bool cookie_safe(unsigned char c) {
  if (c < 0x21 || c > 0x7e) return false;
  return c != '"' && c != ',' && c != ';' && c != '\\' && c != '%';
}

std::string env_text(const char* name, std::size_t limit) {
  const char* v = std::getenv(name);
  std::string s = v ? v : "";
  return cut_to(s, limit);
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// scheme://host[:port] without a default port, lower case.
std::string normal_origin(const std::string& scheme, std::string host) {
  host = lower(host);
  std::string suffix = scheme == "https" ? ":443" : ":80";
  if (host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0) {
    host.resize(host.size() - suffix.size());
  }
  return scheme + "://" + host;
}

// The IP string is the start of the address in whole parts: "192.168."
// admits 192.168.1.7 and not 8.192.168.1; "127.0.0.2" admits 127.0.0.2 and
// not 127.0.0.20. An empty prefix admits every address.
bool address_has_prefix(std::string_view address, std::string_view prefix) {
  if (!address.starts_with(prefix)) return false;
  if (prefix.empty() || address.size() == prefix.size()) return true;
  auto separator = [](char c) { return c == '.' || c == ':'; };
  return separator(prefix.back()) || separator(address[prefix.size()]);
}

}  // namespace

std::string encode_cookie(const std::string& code) {
  std::uint32_t n1 = random_number() >> 1, n2 = random_number() >> 1, n3 = random_number() >> 1;
  int shift = static_cast<int>(random_number() % 8) + 1;
  std::string out = std::to_string(n1);
  out += FILLER_ONE;
  out += std::to_string(n2);
  out += FILLER_TWO;
  out += std::to_string(n3);
  out += MARKER;
  out += static_cast<char>('0' + shift);
  for (unsigned char c : code) out += static_cast<char>(static_cast<unsigned char>(c - shift));
  return out;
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

VerifyRecord parse_verify_record(std::vector<std::string> lines) {
  VerifyRecord r;
  r.lines = std::min<std::size_t>(lines.size(), 3);
  lines.resize(3);
  r.code = std::move(lines[0]);
  r.address_check = std::move(lines[1]);
  r.address_prefix = std::move(lines[2]);
  return r;
}

std::string verify_record_text(const VerifyRecord& r) {
  return r.code + "\n" + r.address_check + "\n" + r.address_prefix + "\n";
}

std::optional<VerifyRecord> read_verify_record(const std::string& dir) {
  auto lines = read_lines(verify_file(dir));
  if (!lines) return std::nullopt;
  return parse_verify_record(std::move(*lines));
}

VerifyRecord new_verify_record(const std::string& code, const std::string& address_prefix) {
  VerifyRecord r;
  r.code = encode_cookie(code);
  r.address_prefix = address_prefix;
  return r;
}

VerificationResult get_verification(const std::string& VERIFY_CODE, const std::string& dir) {
  const auto record = read_verify_record(dir);
  if (!record) return NO_STORED_CODE;
  std::string stored = cut(record->code, SCRAMBLED_CODE_CAPACITY);
  decode_cookie(stored);
  // An empty stored code is no code: an empty or lost line 1 must not let
  // in whoever presents nothing (or the scrambled form of nothing).
  if (stored.empty()) return NO_STORED_CODE;
  VerificationResult result = CODE_DIFFERS;
  if (VERIFY_CODE.size() <= MAX_CODE && same_code(stored, VERIFY_CODE)) {
    result = AUTHORISED;
    VERIFY = VERIFY_CODE;
  }
  if (record->address_check_on()) {
    // Without REMOTE_ADDR the address reads as empty: only an empty prefix
    // lets such a request through.
    const std::string prefix = cut(record->address_prefix, SCRAMBLED_CODE_CAPACITY);
    if (!address_has_prefix(env_text("REMOTE_ADDR", SETTING_CAPACITY), prefix)) return ADDRESS_REFUSED;
  }
  return result;
}

VerificationResult check_cookie() { return check_cookie_in(settings().LOG_PATH); }

VerificationResult check_cookie_in(const std::string& dir) {
  VerificationResult result = NO_CODE_PRESENTED;
  std::optional<std::string> field;
  if (settings().cookie_auth == 0) field = parse("VERIFY");
  if (field) {
    result = get_verification(*field, dir);
  } else if (auto value = cookie_value("X10X"); value && !value->empty()) {
    std::string code = cookie_unescape(*value);
    cut_to(code, SCRAMBLED_CODE_CAPACITY);
    decode_cookie(code);
    result = get_verification(code, dir);
  }
  // A request that presented no code is no guess; neither is one judged
  // against no stored code at all.
  if (refusal_program && (result == CODE_DIFFERS || result == ADDRESS_REFUSED)) {
    log_refused_credential(refusal_program);
  }
  return result;
}

std::optional<std::string> cookie_value(std::string_view name) {
  const char* header = std::getenv("HTTP_COOKIE");
  if (!header) return std::nullopt;
  std::string_view rest(header);
  while (!rest.empty()) {
    auto end = rest.find(';');
    std::string_view pair = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    auto eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = pair.substr(0, eq);
    while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.remove_prefix(1);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    if (key == name) return std::string(pair.substr(eq + 1));
  }
  return std::nullopt;
}

void begin_admin_program(const char* program) {
  refusal_program = program;
  protect_pages();
}

void log_refused_credential(const char* program) {
  // Only the bytes of an address reach the log, so that no request can
  // write a line of its own into it.
  std::string raw = env_text("REMOTE_ADDR", 64), address;
  for (unsigned char c : raw) {
    if (std::isxdigit(c) || c == '.' || c == ':') address += static_cast<char>(c);
  }
  if (address.empty() || address.size() != raw.size()) address = "unknown";
  const std::string line = "banner-admin: refused credential from " + address + " to " + program + "\n";
  // One write: lines of concurrent requests never interleave.
  if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
    // Nowhere to report it; the refusal itself stands.
  }
}

std::optional<std::string> new_code_refusal(std::string_view code) {
  if (code.size() < MIN_NEW_CODE_LENGTH) {
    return "A new verification code must be at least " + std::to_string(MIN_NEW_CODE_LENGTH) +
           " characters long.";
  }
  if (code.size() > MAX_CODE) return "A verification code may be at most 199 characters long.";
  // A control byte could end the scrambled line in verify.dat.
  if (has_control_byte(code)) return std::string("A verification code may hold no control characters.");
  return std::nullopt;
}

std::string cookie_escape(std::string_view value) {
  std::string out;
  for (unsigned char c : value) {
    if (cookie_safe(c)) {
      out += static_cast<char>(c);
    } else {
      append_percent_escape(out, c);
    }
  }
  return out;
}

std::string cookie_unescape(std::string_view value) { return percent_decode(value); }

std::string x10x_cookie_line(const std::string& code) {
  return "Set-Cookie:  X10X=" + cookie_escape(encode_cookie(code)) + "; path=/; HttpOnly; SameSite=Strict\n";
}

bool same_secret(std::string_view a, std::string_view b) { return same_code(a, b); }

std::string request_origin() {
  const char* https = std::getenv("HTTPS");
  std::string scheme = (https && *https && lower(https) != "off") ? "https" : "http";
  return normal_origin(scheme, env_text("HTTP_HOST", 1000));
}

std::string origin_of(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return "";
  const auto host_end = url.find_first_of("/?#", sep + 3);
  const std::string host(url.substr(sep + 3, host_end == std::string_view::npos ? std::string_view::npos : host_end - sep - 3));
  if (host.empty()) return "";
  return normal_origin(lower(std::string(url.substr(0, sep))), host);
}

bool request_from_other_origin() {
  if (const char* site = std::getenv("HTTP_SEC_FETCH_SITE")) {
    std::string_view s(site);
    if (s != "same-origin" && s != "none") return true;
  }
  if (const char* origin = std::getenv("HTTP_ORIGIN")) {
    if (origin_of(origin) != request_origin()) return true;
  }
  return false;
}
