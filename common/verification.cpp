// verification.cpp: the administrator's verification code, its scrambled
// form in verify.dat and in the X10X cookie, and the per-request check.
//
// Scrambled form: number, FILLER_ONE, number, FILLER_TWO, number, MARKER,
// the shift digit (1 to 8) and the code with every byte lowered by the shift.
// Every program reads what another wrote, so the three runs never change.
// The cookie carries that form with cookie-unsafe bytes written as %XX:
// lowering by the shift can produce ";", "," or control bytes, which
// browsers cut or refuse.
#include "common.h"

#include <cctype>
#include <cstdlib>
#include <string>

std::string VERIFY;

namespace {

constexpr std::string_view FILLER_ONE = "fZqWxJbVy";
constexpr std::string_view FILLER_TWO = "kTrUsLmPoNe";
constexpr std::string_view MARKER = "GhDa";
constexpr std::size_t MAX_CODE = 199;

// Result of a wrong code, beside 1 (no verify.dat), 8 (no code) and 9
// (address refused).
constexpr int CODE_DIFFERS = 3;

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

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string env_text(const char* name, std::size_t limit) {
  const char* v = std::getenv(name);
  std::string s = v ? v : "";
  if (s.size() > limit) s.resize(limit);
  return s;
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

int get_verification(const std::string& VERIFY_CODE) {
  auto lines = read_lines(LOG_PATH + "verify.dat");
  if (!lines) return 1;
  std::string stored = lines->size() > 0 ? (*lines)[0] : "";
  if (stored.size() > 799) stored.resize(799);
  decode_cookie(stored);
  int result = CODE_DIFFERS;
  if (VERIFY_CODE.size() <= MAX_CODE && same_code(stored, VERIFY_CODE)) {
    result = 0;
    VERIFY = VERIFY_CODE;
  }
  std::string check = lines->size() > 1 ? (*lines)[1] : "";
  if (!check.empty() && check[0] == 'E') {
    std::string ip = lines->size() > 2 ? (*lines)[2] : "";
    if (ip.size() > 799) ip.resize(799);
    // Without REMOTE_ADDR the address reads as empty: only an empty IP
    // string lets such a request through.
    std::string address = env_text("REMOTE_ADDR", 299);
    if (address.find(ip) == std::string::npos) return 9;
  }
  return result;
}

int check_cookie() {
  if (cookie_auth == 0) {
    if (auto field = parse("VERIFY")) return get_verification(*field);
  }
  // The header is read whole: the escaped form of a long code, or the
  // site's other cookies before ours, can run past a few hundred bytes. The
  // limit applies to the scrambled value itself.
  std::string header = env_text("HTTP_COOKIE", MAX_REQUEST_BYTES);
  if (header.empty()) return 8;
  auto at = header.find("X10X");
  if (at == std::string::npos) return 8;
  auto eq = header.find('=', at);
  if (eq == std::string::npos) return 8;
  auto end = header.find(';', eq + 1);
  std::string value = header.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1);
  if (value.empty()) return 8;
  std::string code = cookie_unescape(value);
  if (code.size() > 799) code.resize(799);
  decode_cookie(code);
  return get_verification(code);
}

std::string cookie_escape(std::string_view value) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if (cookie_safe(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string cookie_unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size() && hex_value(value[i + 1]) >= 0 && hex_value(value[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(value[i + 1]) * 16 + hex_value(value[i + 2]));
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

std::string x10x_cookie_line(const std::string& code, bool with_path) {
  std::string line = "Set-Cookie:  X10X=" + cookie_escape(encode_cookie(code));
  line += with_path ? "; path=/" : ";";
  line += with_path ? "; HttpOnly; SameSite=Strict\n" : " HttpOnly; SameSite=Strict\n";
  return line;
}

bool same_secret(std::string_view a, std::string_view b) { return same_code(a, b); }

bool request_from_other_origin() {
  if (const char* site = std::getenv("HTTP_SEC_FETCH_SITE")) {
    std::string_view s(site);
    if (s != "same-origin" && s != "none") return true;
  }
  if (const char* origin = std::getenv("HTTP_ORIGIN")) {
    const char* https = std::getenv("HTTPS");
    std::string scheme = (https && *https && lower(https) != "off") ? "https" : "http";
    std::string expected = normal_origin(scheme, env_text("HTTP_HOST", 1000));
    std::string given = lower(origin);
    auto sep = given.find("://");
    if (sep == std::string::npos) return true;
    std::string given_normal = normal_origin(given.substr(0, sep), given.substr(sep + 3));
    if (given_normal != expected) return true;
  }
  return false;
}
