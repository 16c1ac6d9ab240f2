// cookie_fuzz: the scrambled code, the X10X cookie and check_cookie over
// arbitrary cookie headers, addresses and verify.dat files.
//
// Input: six texts split at NUL bytes: flags, the code, HTTP_COOKIE ("-":
// unset), REMOTE_ADDR ("-": unset), the IP string of verify.dat, and the
// request text of the cookieless mode. Flags: "Q" cookieless mode
// (cookie_auth 0), "E" address check on, "P" verify.dat holds the plain
// code, "R" verify.dat is the code text itself, taken as an arbitrary file.
#include "fuzz_support.h"

namespace {

std::optional<std::string> env_value(const std::string& part) {
  if (part == "-") return std::nullopt;
  return part;
}

bool has(const std::string& flags, char flag) { return flags.find(flag) != std::string::npos; }

// Lowering a byte of 11 to 18 by the shift can give a line feed, which would
// split line 1 of verify.dat: such codes cannot be stored.
bool storable(const std::string& code) {
  for (unsigned char c : code) {
    if (c >= '\n' && c <= 18) return false;
  }
  return true;
}

void check_scrambling(const std::string& code, const std::string& header) {
  std::string scrambled = encode_cookie(code);
  std::string decoded = scrambled;
  FUZZ_CHECK(decode_cookie(decoded) == code);

  std::string escaped = cookie_escape(scrambled);
  FUZZ_CHECK(cookie_unescape(escaped) == scrambled);
  // The value a browser gets holds no byte that ends or splits a cookie.
  for (unsigned char c : escaped) {
    FUZZ_CHECK(c > ' ' && c < 0x7f && c != ';' && c != ',' && c != '"' && c != '\\');
  }
  FUZZ_CHECK(cookie_unescape(cookie_escape(header)) == header);

  std::string any = header;
  decode_cookie(any);  // an arbitrary text never breaks the decoder
}

// The check of one request: authorised only for the stored code, never from
// a refused address, and VERIFY never holds a code the request did not
// present.
void check_request(const std::string& flags, const std::string& stored, const std::optional<std::string>& address,
                   const std::string& ip) {
  VERIFY.clear();
  int result = check_cookie();
  FUZZ_CHECK(VERIFY.empty() || VERIFY == stored);
  if (result == 0) FUZZ_CHECK(VERIFY == stored);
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

  check_scrambling(code, parts[2]);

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
  // as a scrambled form.
  std::string as_read = code;
  if (has(flags, 'P') && decode_cookie(as_read) != code) return 0;
  ws.write_data("verify.dat", (has(flags, 'P') ? code : encode_cookie(code)) + "\n" + check_line + "\n" + ip + "\n");
  check_request(flags, code, address, ip);

  // The requests the system itself makes a browser send are authorised:
  // the cookie that x10x_cookie_line sets, and the VERIFY field of a form.
  if (code.empty() || code.size() > 199 || has(flags, 'E')) return 0;
  std::string line = x10x_cookie_line(code);
  std::string value = line.substr(line.find("X10X="), line.find(';') - line.find("X10X="));
  fuzz::set_env("HTTP_COOKIE", "theme=dark; " + value + "; lang=en");
  fuzz::use_cookie_auth(1);
  VERIFY.clear();
  FUZZ_CHECK(check_cookie() == 0);
  FUZZ_CHECK(VERIFY == code);

  fuzz::use_cookie_auth(0);
  query_string = "&VERIFY=" + form_encode(code);
  VERIFY.clear();
  FUZZ_CHECK(check_cookie() == 0);
  FUZZ_CHECK(VERIFY == code);
  return 0;
}
