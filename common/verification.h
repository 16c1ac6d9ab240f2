// verification.h: the administrator's credential: verify.dat, the
// per-request check, and the origin checks of the administrative programs.
//
// A login (a typed code) is judged against line 1 of verify.dat, the code's
// hash (code_hash.h), and starts a session (sessions.h); every later request
// presents the session's token, in the X10X cookie or, in the cookieless
// mode, in the VERIFY field: never the code. The check keeps no state
// between requests: each request is judged afresh against verify.dat and
// the session key (lines: docs/data-files.md; what the code and the sessions
// let in: docs/credentials.md).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


// The session token that the pages of the cookieless mode carry on, once
// the request presented a session that counts or logged in; empty
// otherwise. It never holds the code.
extern std::string VERIFY;

// verify.dat, the one record of the administrator's credential: line 1 the
// verification code hashed (a scrambled or plain code of an earlier version
// reads alike until a login rewrites it; an empty or blank one lets nobody
// in), line 2 the address check ("ENABLED" or "DISABLED"), line 3 the
// address prefix the check admits. Each line as stored; readers cut what
// they take.
struct VerifyRecord {
  std::string code;
  std::string address_check = "DISABLED";
  std::string address_prefix;
  std::size_t lines = 3;  // how many of the three lines the file held
  // The check is on when line 2 begins with "E".
  bool address_check_on() const { return !address_check.empty() && address_check[0] == 'E'; }
  bool operator==(const VerifyRecord&) const = default;
};
// The record of the file's lines (split_lines of its text); a missing line
// is empty.
VerifyRecord parse_verify_record(std::vector<std::string> lines);
// The file's three lines for the record, each ended by a line feed.
std::string verify_record_text(const VerifyRecord& record);
// verify.dat of the data directory `dir`; nullopt when it cannot be read.
std::optional<VerifyRecord> read_verify_record(const std::string& dir);
// The record of a new installation: `code` hashed, the address check off,
// `address_prefix` kept for when it is turned on; nullopt when the system's
// crypt gives no hash.
std::optional<VerifyRecord> new_verify_record(const std::string& code, const std::string& address_prefix);

// The results of the verification. Callers tell AUTHORISED from the rest;
// the others say why a request was refused (the log tells a typed guess
// from a session that ended). AUTHORISED is 0, every refusal non-zero.
enum VerificationResult : int {
  AUTHORISED = 0,
  NO_STORED_CODE = 1,     // verify.dat unreadable, or its code empty or blank: nobody is authorised
  CODE_DIFFERS = 3,       // a code was typed, and it is not the stored one
  SESSION_ENDED = 4,      // a session was presented that is expired, ended or not this installation's
  NO_CODE_PRESENTED = 8,  // neither the VERIFY field (cookieless mode) nor the cookie X10X
  ADDRESS_REFUSED = 9,    // the address check is on and the client's address fails it
};
// A typed code: AUTHORISED when VERIFY_CODE is the stored code (any stored
// form; a blank code never) and the address check (when on) finds the
// client's address beginning with the stored prefix in whole parts
// ("192.168." admits 192.168.1.7, "127.0.0.2" not 127.0.0.20). Then it is
// a login: a stored code of an older form is rewritten hashed, and VERIFY
// holds the token of a new session (empty when none could be started,
// which standard error reports). NO_STORED_CODE when verify.dat cannot be
// read or its code is empty or blank; NO_CODE_PRESENTED for an empty code.
// The verify.dat read is that of the data directory `dir`.
VerificationResult get_verification(const std::string& VERIFY_CODE, const std::string& dir);
// get_verification, with a refusal logged as a refused credential
// (log_refused_credential) after begin_admin_program: the login form,
// setup's login and a code typed into VERIFY by hand. Only these count as
// guesses.
VerificationResult log_in(const std::string& typed, const std::string& dir);
// Judges the request: the VERIFY field in the cookieless mode (a session
// token, or a code typed by hand, which is a login: log_in), else the
// cookie X10X, which must hold a session token. NO_CODE_PRESENTED when it
// has neither (an empty field presents nothing). A session that counts is
// renewed when due: VERIFY holds the token to carry on, and in the cookie a
// renewed token is set again (set_session_cookie_header, request.h). A
// presented session that does not count is logged once as an expired or
// foreign session, and a cookie that holds one is cleared in the answer, so
// that the next request presents none.
VerificationResult check_cookie();
// check_cookie against verify.dat and the sessions of the data directory
// `dir` (setup judges a request against the directory it is about to
// install).
VerificationResult check_cookie_in(const std::string& dir);

// The value of the cookie `name` of HTTP_COOKIE as sent, or nullopt. The
// header is read as name=value pairs: only a pair whose name is exactly
// `name` counts, the first one wins.
std::optional<std::string> cookie_value(std::string_view name);

// The start of every administrative program (halvik, morrel, quist,
// setup) and of the statistics page: its answers carry PAGE_POLICY from now
// on, and the refusals of check_cookie and log_in are logged under
// `program` (a fixed word).
void begin_admin_program(const char* program);
// Writes one line to standard error, which the web server puts into its
// error log: "banner-admin: refused credential from <client address> to
// <program>". It never holds what was presented; deploy/fail2ban counts it.
void log_refused_credential(const char* program);

// The shortest verification code that can be set from now on; codes set
// before stay valid whatever their length.
constexpr std::size_t MIN_NEW_CODE_LENGTH = 8;
// Why `code` cannot become the new verification code (too short, longer
// than a request can present, only blanks, or holding a control byte), or
// nullopt when it can.
std::optional<std::string> new_code_refusal(std::string_view code);

// A cookie value with every byte outside the cookie-safe set (and "%")
// written as %XX, and back.
std::string cookie_escape(std::string_view value);
std::string cookie_unescape(std::string_view value);
// The complete "Set-Cookie:  X10X=<token>; path=/; HttpOnly; SameSite=Strict\n"
// line for a session token. Every program sets the cookie for the path
// "/", so a browser holds one X10X for the whole site.
std::string x10x_cookie_line(const std::string& token);
// The line that clears X10X: the same name, path and attributes, empty and
// expired.
std::string x10x_clearing_line();
// True when the browser marks the request as coming from another origin:
// Sec-Fetch-Site present and neither "same-origin" nor "none", or an Origin
// header that differs from this request's scheme, host and port.
bool request_from_other_origin();
// This request's own origin from HTTPS and HTTP_HOST: "scheme://host[:port]"
// in lower case, without the scheme's default port.
std::string request_origin();
// The origin of an absolute URL in the same form, or "" when it has none.
std::string origin_of(std::string_view url);
// Compares two secrets (a code, an account password) in a time that does
// not tell how many leading bytes of a guess were right.
bool same_secret(std::string_view a, std::string_view b);
