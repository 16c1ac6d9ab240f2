// verification.h: the administrator's verification code, its scrambled form
// in verify.dat and in the X10X cookie, the per-request check, and the
// origin checks of the administrative programs.
//
// The check keeps no state between requests: each request is judged afresh
// against verify.dat (lines: docs/data-files.md; what the code lets in:
// docs/credentials.md).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


extern std::string VERIFY;  // the code, once the request presented it

// verify.dat, the one record of the administrator's credential: line 1 the
// verification code in its scrambled form (a plain code reads alike; an
// empty one lets nobody in), line 2 the address check ("ENABLED" or
// "DISABLED"), line 3 the address prefix the check admits. Each line as
// stored; readers cut what they take.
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
// The record of a new installation: `code` scrambled, the address check
// off, `address_prefix` kept for when it is turned on.
VerifyRecord new_verify_record(const std::string& code, const std::string& address_prefix);

std::string encode_cookie(const std::string& code);
// Rebuilds the code from a scrambled text in place; a text without the
// marker run is returned unchanged. Returns the argument.
std::string& decode_cookie(std::string& text);
// The results of the verification. Callers tell AUTHORISED from the rest;
// the others say why a request was refused (the refusal log tells a guess
// from a request without a code). AUTHORISED is 0, every refusal non-zero.
enum VerificationResult : int {
  AUTHORISED = 0,
  NO_STORED_CODE = 1,     // verify.dat unreadable, or its code empty: nobody is authorised
  CODE_DIFFERS = 3,       // a code was presented, and it is not the stored one
  NO_CODE_PRESENTED = 8,  // neither the VERIFY field (cookieless mode) nor the cookie X10X
  ADDRESS_REFUSED = 9,    // the address check is on and the client's address fails it
};
// AUTHORISED when VERIFY_CODE is the stored code and the address check
// (when on) finds the client's address beginning with the stored prefix in
// whole parts ("192.168." admits 192.168.1.7, "127.0.0.2" not 127.0.0.20).
// NO_STORED_CODE when verify.dat cannot be read or its code is empty.
// The verify.dat read is that of the data directory `dir`.
VerificationResult get_verification(const std::string& VERIFY_CODE, const std::string& dir);
// Judges the request's code (the VERIFY field in the cookieless mode, else
// the cookie X10X) with get_verification; NO_CODE_PRESENTED when it has
// none. After begin_admin_program, a presented code that is refused is
// logged (log_refused_credential).
VerificationResult check_cookie();
// check_cookie against the verify.dat of the data directory `dir` (setup
// judges a request against the directory it is about to install).
VerificationResult check_cookie_in(const std::string& dir);

// The value of the cookie `name` of HTTP_COOKIE as sent, or nullopt. The
// header is read as name=value pairs: only a pair whose name is exactly
// `name` counts, the first one wins.
std::optional<std::string> cookie_value(std::string_view name);

// The start of every administrative program (halvik, morrel, quist,
// setup): its answers carry PAGE_POLICY from now on, and check_cookie logs
// the credentials it refuses under `program` (a fixed word).
void begin_admin_program(const char* program);
// Writes one line to standard error, which the web server puts into its
// error log: "banner-admin: refused credential from <client address> to
// <program>". It never holds what was presented; deploy/fail2ban reads it.
void log_refused_credential(const char* program);

// The shortest verification code that can be set from now on; codes set
// before stay valid whatever their length.
constexpr std::size_t MIN_NEW_CODE_LENGTH = 8;
// Why `code` cannot become the new verification code (too short, longer
// than a request can present, or holding a control byte), or nullopt when
// it can.
std::optional<std::string> new_code_refusal(std::string_view code);

// The cookie value as sent: the scrambled form with every byte outside the
// cookie-safe set (and "%") written as %XX.
std::string cookie_escape(std::string_view value);
std::string cookie_unescape(std::string_view value);
// The complete "Set-Cookie:  X10X=...; path=/; HttpOnly; SameSite=Strict\n"
// line for a code, scrambled and escaped. Every program sets the cookie for
// the path "/", so a browser holds one X10X for the whole site.
std::string x10x_cookie_line(const std::string& code);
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
