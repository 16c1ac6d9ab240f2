// verification.cpp: verify.dat and the per-request check of the
// administrator's credential. A login (a typed code) is judged against line
// 1 of verify.dat (code_hash.h) and starts a session (sessions.h); every
// later request presents the session's token, in the X10X cookie or, in the
// cookieless mode, in the VERIFY field. The address check of lines 2 and 3
// applies to both.
#include "verification.h"

#include "code_hash.h"
#include "data_files.h"
#include "file_lines.h"
#include "locked_files.h"
#include "records.h"
#include "request.h"
#include "runtime.h"
#include "sessions.h"
#include "settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

std::string VERIFY;

namespace {

constexpr std::size_t MAX_CODE = 199;
// The longest line read from verify.dat: the stored code, the address
// prefix of the address check.
constexpr std::size_t VERIFY_LINE_CAPACITY = 799;
// The longest cookie value looked at: a token is far shorter.
constexpr std::size_t COOKIE_VALUE_CAPACITY = 799;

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

std::optional<VerifyRecord> new_verify_record(const std::string& code, const std::string& address_prefix) {
  auto hashed = hash_code(code);
  if (!hashed) return std::nullopt;
  VerifyRecord r;
  r.code = std::move(*hashed);
  r.address_prefix = address_prefix;
  return r;
}

namespace {

bool address_allowed(const VerifyRecord& record) {
  if (!record.address_check_on()) return true;
  // Without REMOTE_ADDR the address reads as empty: only an empty prefix
  // lets such a request through.
  const std::string prefix = cut(record.address_prefix, VERIFY_LINE_CAPACITY);
  return address_has_prefix(env_text("REMOTE_ADDR", SETTING_CAPACITY), prefix);
}

// The client's address as the log writes it: only the bytes of an address,
// so that no request can write a line of its own into the log.
std::string logged_address() {
  std::string raw = env_text("REMOTE_ADDR", 64), address;
  for (unsigned char c : raw) {
    if (std::isxdigit(c) || c == '.' || c == ':') address += static_cast<char>(c);
  }
  if (address.empty() || address.size() != raw.size()) return "unknown";
  return address;
}

// "banner-admin: <what> from <address> to <program>" on standard error,
// which the web server puts into its error log.
void write_log_line(const std::string& what, const char* program) {
  const std::string line = "banner-admin: " + what + " from " + logged_address() + " to " + program + "\n";
  // One write: lines of concurrent requests never interleave.
  if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
    // Nowhere to report it; the refusal itself stands.
  }
}

// A refused session: logged, but never as a refused credential, which the
// fail2ban filter counts. Only typed codes are guesses.
void log_session(const std::string& what) {
  if (refusal_program) write_log_line(what, refusal_program);
}

// The stored code in its hashed form after a login with `code`: an older
// form is rewritten under the file's lock, unless another writer changed
// line 1 meanwhile. Returns line 1 as it now stands for this login: the
// session is bound to it.
std::string hashed_after_login(const std::string& line, const std::string& code, const std::string& dir) {
  if (stored_code_form(line) == StoredCodeForm::hashed) return line;
  const auto hashed = hash_code(code);
  if (!hashed) return line;
  const std::string file = verify_file(dir);
  std::string found;
  const Status r = replace_file_atomically(file, [&](const std::optional<std::string>& current) -> std::optional<std::string> {
    if (!current) return std::nullopt;
    VerifyRecord record = parse_verify_record(split_lines(*current));
    found = cut(record.code, VERIFY_LINE_CAPACITY);
    if (found != line) return std::nullopt;
    record.code = *hashed;
    return verify_record_text(record);
  });
  if (r.changed()) return *hashed;
  if (!r.ok()) std::fprintf(stderr, "banner-admin: the code could not be stored hashed: %s\n", r.reason().c_str());
  // A login at the same moment stored it hashed first: this login's session
  // is bound to that line when it holds the same code (one hash more).
  if (r.ok() && found != line && code_matches(found, code)) return found;
  return line;
}

// The verdict on a presented session token.
VerificationResult judge_session(const std::string& token, bool in_cookie, const std::string& dir) {
  const auto stored = read_verify_record(dir);
  if (!stored) return NO_STORED_CODE;
  const std::string line = cut(stored->code, VERIFY_LINE_CAPACITY);
  if (!stored_code_usable(line)) return NO_STORED_CODE;
  const SessionCheck check = check_session(dir, line, token, current_time());
  VerificationResult result = AUTHORISED;
  if (check.state == SessionState::ended) {
    log_session("expired or foreign session");
    result = SESSION_ENDED;
  } else if (!address_allowed(*stored)) {
    log_session("session refused by the address check");
    result = ADDRESS_REFUSED;
  }
  if (result != AUTHORISED) {
    // The browser drops the cookie, so the same request is not refused and
    // logged again on every page.
    if (in_cookie) set_session_cookie_header(x10x_clearing_line());
    return result;
  }
  VERIFY = check.token;
  if (in_cookie && check.state == SessionState::renewed) set_session_cookie_header(x10x_cookie_line(check.token));
  return AUTHORISED;
}

}  // namespace

VerificationResult get_verification(const std::string& VERIFY_CODE, const std::string& dir) {
  const auto stored = read_verify_record(dir);
  if (!stored) return NO_STORED_CODE;
  const std::string line = cut(stored->code, VERIFY_LINE_CAPACITY);
  if (!stored_code_usable(line)) return NO_STORED_CODE;
  if (VERIFY_CODE.empty()) return NO_CODE_PRESENTED;
  const bool matches = VERIFY_CODE.size() <= MAX_CODE && code_matches(line, VERIFY_CODE);
  if (!address_allowed(*stored)) return ADDRESS_REFUSED;
  if (!matches) return CODE_DIFFERS;
  const std::string bound = hashed_after_login(line, VERIFY_CODE, dir);
  if (auto token = start_session(dir, bound, current_time())) {
    VERIFY = *token;
  } else {
    std::fprintf(stderr, "banner-admin: no session could be started: %s cannot be written\n",
                 session_key_file(dir).c_str());
  }
  return AUTHORISED;
}

VerificationResult log_in(const std::string& typed, const std::string& dir) {
  const VerificationResult result = get_verification(typed, dir);
  if (refusal_program && (result == CODE_DIFFERS || result == ADDRESS_REFUSED)) {
    log_refused_credential(refusal_program);
  }
  return result;
}

VerificationResult check_cookie() { return check_cookie_in(settings().LOG_PATH); }

VerificationResult check_cookie_in(const std::string& dir) {
  std::optional<std::string> field;
  if (settings().cookie_auth == 0) field = parse("VERIFY");
  if (field) {
    if (field->empty()) return NO_CODE_PRESENTED;
    if (is_session_token(*field)) return judge_session(*field, false, dir);
    // A code typed into the address by hand: a login, once.
    return log_in(*field, dir);
  }
  auto value = cookie_value("X10X");
  if (!value || value->empty()) return NO_CODE_PRESENTED;
  std::string token = cookie_unescape(*value);
  return judge_session(cut_to(token, COOKIE_VALUE_CAPACITY), true, dir);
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

void log_refused_credential(const char* program) { write_log_line("refused credential", program); }

std::optional<std::string> new_code_refusal(std::string_view code) {
  if (code.size() < MIN_NEW_CODE_LENGTH) {
    return "A new verification code must be at least " + std::to_string(MIN_NEW_CODE_LENGTH) +
           " characters long.";
  }
  if (code.size() > MAX_CODE) return "A verification code may be at most 199 characters long.";
  if (is_blank_code(code)) return std::string("A verification code may not be only blanks.");
  // A control byte could not be typed again, in a form or on a command line.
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

std::string x10x_cookie_line(const std::string& token) {
  return "Set-Cookie:  X10X=" + cookie_escape(token) + "; path=/; HttpOnly; SameSite=Strict\n";
}

std::string x10x_clearing_line() { return "Set-Cookie:  X10X=; path=/; Max-Age=0; HttpOnly; SameSite=Strict\n"; }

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
