// cookie_fuzz: the stored forms of the code, the X10X cookie and
// check_cookie over arbitrary cookie headers, addresses and verify.dat
// files.
//
// Input: six texts split at NUL bytes: flags, the code, HTTP_COOKIE ("-":
// unset), REMOTE_ADDR ("-": unset), the IP string of verify.dat, and the
// request text of the cookieless mode. Flags: "Q" cookieless mode
// (cookie_auth 0), "E" address check on, "P" verify.dat holds the plain
// code (else its scrambled form), "R" verify.dat is the code text itself,
// taken as an arbitrary file, "L" the login of the code and its session are
// checked too (a hash: slow, so only when asked).
#include "fuzz_support.h"

#include "../support/older_forms.h"
#include "code_hash.h"
#include "sessions.h"

namespace {

std::optional<std::string> env_value(const std::string& part) {
  if (part == "-") return std::nullopt;
  return part;
}

bool has(const std::string& flags, char flag) { return flags.find(flag) != std::string::npos; }

// Lowering a byte of 11 to 18 by the shift can give a line feed, which would
// split line 1 of verify.dat: such codes could not be stored scrambled.
bool storable(const std::string& code) {
  for (unsigned char c : code) {
    if (c >= '\n' && c <= 18) return false;
  }
  return true;
}

void check_forms(const std::string& code, const std::string& header) {
  std::string decoded = olderforms::scrambled_code(code);
  FUZZ_CHECK(decode_cookie(decoded) == code);
  FUZZ_CHECK(cookie_unescape(cookie_escape(header)) == header);
  // The value a browser gets holds no byte that ends or splits a cookie.
  for (unsigned char c : cookie_escape(header)) {
    FUZZ_CHECK(c > ' ' && c < 0x7f && c != ';' && c != ',' && c != '"' && c != '\\');
  }
  std::string any = header;
  decode_cookie(any);  // an arbitrary text never breaks the decoder
  stored_code_form(header);
}

// The check of one request: never authorised from a refused address, and
// VERIFY never holds anything but a session that counts.
void check_request(const std::string& flags, const std::optional<std::string>& address, const std::string& ip) {
  VERIFY.clear();
  const int result = check_cookie();
  FUZZ_CHECK(VERIFY.empty() || is_session_token(VERIFY));
  if (result == 0) FUZZ_CHECK(!VERIFY.empty());
  if (has(flags, 'E') && std::string_view(address.value_or("")).find(ip) == std::string_view::npos) {
    FUZZ_CHECK(result != 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& ws = fuzz::Workspace::get();
  ws.reset();
  auto parts = fuzz::split_input(data, size, 6);
  const std::string& flags = parts[0];
  const std::string& code = parts[1];
  auto header = env_value(parts[2]);
  auto address = env_value(parts[3]);
  const std::string& ip = parts[4];

  check_forms(code, parts[2]);

  fuzz::use_cookie_auth(has(flags, 'Q') ? 0 : 1);
  fuzz::set_env("REMOTE_ADDR", address);
  fuzz::set_env("HTTP_COOKIE", header);
  query_string = parts[5];
  const std::string check_line = has(flags, 'E') ? "ENABLED" : "DISABLED";

  if (has(flags, 'R')) {
    ws.write_data("verify.dat", code);
    VERIFY.clear();
    check_cookie();
    return 0;
  }
  // The updater stores neither a code nor an address prefix with a line
  // break in it.
  if (!storable(code) || code.find('\n') != std::string::npos || ip.find('\n') != std::string::npos) return 0;
  // A plain code is stored as it stands only when it does not itself read
  // as an older form with another code, or as a hash.
  std::string as_read = code;
  if (has(flags, 'P') && (decode_cookie(as_read) != code || stored_code_form(code) == StoredCodeForm::hashed)) {
    return 0;
  }
  const std::string line = has(flags, 'P') ? code : olderforms::scrambled_code(code);
  ws.write_data("verify.dat", line + "\n" + check_line + "\n" + ip + "\n");
  check_request(flags, address, ip);

  // The session of a login is accepted back in the cookie and in the VERIFY
  // field, and is never the code.
  if (!has(flags, 'L') || code.size() > 199 || has(flags, 'E') || is_blank_code(code)) return 0;
  VERIFY.clear();
  FUZZ_CHECK(get_verification(code, ws.data()) == 0);
  const std::string token = VERIFY;
  FUZZ_CHECK(is_session_token(token) && token.find(code) == std::string::npos);
  const std::string set = x10x_cookie_line(token);
  const std::string value = set.substr(set.find("X10X="), set.find(';') - set.find("X10X="));
  fuzz::set_env("HTTP_COOKIE", "theme=dark; " + value + "; lang=en");
  fuzz::use_cookie_auth(1);
  VERIFY.clear();
  FUZZ_CHECK(check_cookie() == 0);
  FUZZ_CHECK(VERIFY == token);

  fuzz::use_cookie_auth(0);
  query_string = "&VERIFY=" + form_encode(token);
  VERIFY.clear();
  FUZZ_CHECK(check_cookie() == 0);
  FUZZ_CHECK(VERIFY == token);
  return 0;
}
