// request.cpp: CGI request input and the small text helpers.
//
// get_query stores the request once as "&" + the raw, still URL-encoded
// parameter text; parse looks single fields up in it as often as a caller
// likes, never changing it. Requests up to MAX_REQUEST_BYTES are taken whole:
// a cut body would silently drop fields (a group editor form for a few
// hundred accounts is several kilobytes), so a larger one is refused.
#include "page_frame.h"
#include "request.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <algorithm>
#include <sys/sendfile.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

std::string query_string;
std::string InputBuffer;

std::string PAGE_POLICY;
std::string HTML_HEADER = "Content-type:  text/html\n\n";

namespace {

bool pages_protected = false;

// Made on first use: the page-view programs, which never set one, pay
// nothing for it at their start.
std::string& session_cookie_header() {
  static std::string line;
  return line;
}

void build_page_headers() {
  // No page of the administration frames another of its pages, so no
  // frame is allowed at all. The referrer of a page of another origin
  // never carries our address: in the cookieless mode that address holds
  // the session. ("no-referrer" would make browsers send "Origin: null"
  // with the pages' own posts, which the origin check must refuse.) No
  // cache keeps a page: the pages hold the accounts' passwords and the
  // session.
  PAGE_POLICY = pages_protected ? "Content-Security-Policy: frame-ancestors 'none'\n"
                                  "X-Frame-Options: DENY\n"
                                  "Referrer-Policy: same-origin\n"
                                  "Cache-Control: no-store\n"
                                : "";
  PAGE_POLICY += session_cookie_header();
  HTML_HEADER = "Content-type:  text/html\n" + PAGE_POLICY + "\n";
}

}  // namespace

void protect_pages() {
  pages_protected = true;
  build_page_headers();
}

void set_session_cookie_header(std::string line) {
  session_cookie_header() = std::move(line);
  build_page_headers();
}

std::string location_answer(const std::string& url) { return "Location:  " + url + "\n" + PAGE_POLICY + "\n"; }

namespace {

const char* env_or_null(const char* name) { return std::getenv(name); }

// Leading decimal digits of a text (blanks and a sign allowed), 0 without.
long long leading_number(const char* s) {
  if (!s) return 0;
  return std::strtoll(s, nullptr, 10);
}

// The body of a resident program's request, or null for a CGI program,
// which reads its body from standard input.
const std::string* resident_body = nullptr;

[[noreturn]] void refuse_large_request() {
  const char* heading = "Request too large";
  const char* message = "This request carries more than 64 KiB of form data. Nothing was changed.";
  // A resident program answers the refusal and goes on with the next
  // request.
  if (resident_body) throw RequestRefusal(error_page(heading, message));
  print_error_page(heading, message);
  std::fflush(stdout);
  std::exit(1);
}

// Reads up to `length` bytes of the body from standard input into
// InputBuffer: a short body is taken as far as it goes.
void read_standard_input(std::size_t length) {
  InputBuffer.resize(length);
  std::size_t got = 0;
  while (got < InputBuffer.size()) {
    ssize_t n = ::read(STDIN_FILENO, InputBuffer.data() + got, InputBuffer.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  InputBuffer.resize(got);
}

}  // namespace

int GetPOSTData() {
  InputBuffer.clear();
  long long length = leading_number(env_or_null("CONTENT_LENGTH"));
  if (length <= 0) return 1;
  if (static_cast<unsigned long long>(length) > MAX_REQUEST_BYTES) return 0;
  if (resident_body) {
    InputBuffer.assign(*resident_body, 0, static_cast<std::size_t>(length));
  } else {
    read_standard_input(static_cast<std::size_t>(length));
  }
  // The body is text, and a text ends at its first NUL byte: a field can
  // hold no NUL, and nothing after a stray one is read as a field.
  auto nul = InputBuffer.find('\0');
  if (nul != std::string::npos) InputBuffer.resize(nul);
  return 1;
}

void use_resident_body(const std::string* body) { resident_body = body; }

bool request_is_post() {
  const char* method = env_or_null("REQUEST_METHOD");
  return method && (std::string_view(method) == "POST" || std::string_view(method) == "post");
}

int get_query() {
  if (request_is_post()) {
    if (!GetPOSTData()) refuse_large_request();
    query_string = "&" + InputBuffer;
    return 1;
  }
  const char* qs = env_or_null("QUERY_STRING");
  if (!qs) {
    query_string.clear();
    return 1;
  }
  std::string_view text(qs);
  if (text.size() > MAX_REQUEST_BYTES) refuse_large_request();
  query_string.assign(1, '&');
  query_string += text;
  return 1;
}

int decode_hex(std::string_view hex, char& des) {
  if (hex.empty() || hex[0] != '%') return 0;
  std::size_t i = 1;
  while (i < hex.size() && std::isspace(static_cast<unsigned char>(hex[i]))) ++i;
  std::string digits;
  while (i < hex.size() && digits.size() < 2 && !std::isspace(static_cast<unsigned char>(hex[i]))) {
    digits += hex[i++];
  }
  if (digits.empty()) return 0;
  long value = std::strtol(digits.c_str(), nullptr, 16);
  des = static_cast<char>(static_cast<unsigned long>(value) & 0xFF);
  return 1;
}

namespace {

// A raw field value as parse() gives it: "+" becomes a space, then %XX
// escapes are decoded. A NUL byte stays in the value, like any other: a
// value it cut short would be taken for what it is not.
std::string decode_field_value(std::string_view raw) {
  std::string value(raw);
  for (auto& c : value) {
    if (c == '+') c = ' ';
  }
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') continue;
    // A "%" with fewer than two characters after it is kept as it stands:
    // nothing past the value is ever read.
    if (value.size() - i < 3) break;
    char byte = 0;
    if (!decode_hex(std::string_view(value).substr(i), byte)) continue;
    value[i] = byte;
    value.erase(i + 1, 2);
  }
  return value;
}

// No field name is longer than this; parse() finds none that is.
constexpr std::size_t MAX_FIELD_NAME = 297;

}  // namespace

std::optional<std::string> parse(const std::string& search_str) {
  if (query_string.size() <= 1) return std::nullopt;
  if (search_str.size() > MAX_FIELD_NAME) return std::nullopt;
  const std::string key = "&" + search_str + "=";
  auto at = query_string.find(key);
  if (at == std::string::npos) return std::nullopt;
  std::size_t start = at + key.size();
  std::size_t end = query_string.find('&', start);
  return decode_field_value(std::string_view(query_string).substr(start, end == std::string::npos ? std::string::npos : end - start));
}

std::unordered_map<std::string, std::string> parse_all() {
  std::unordered_map<std::string, std::string> fields;
  const std::string_view text(query_string);
  // Every field begins after an "&", as parse() looks for "&name=".
  for (std::size_t at = text.find('&'); at != std::string_view::npos;) {
    const std::size_t next = text.find('&', at + 1);
    const std::string_view field = text.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
    at = next;
    const auto eq = field.find('=');
    if (eq == std::string_view::npos || eq > MAX_FIELD_NAME) continue;
    fields.try_emplace(std::string(field.substr(0, eq)), decode_field_value(field.substr(eq + 1)));
  }
  return fields;
}

std::string parse_or_empty(const std::string& search_str) {
  auto v = parse(search_str);
  return v ? *v : std::string();
}

std::string decode_quote(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 6, "&quot;") == 0) {
      out += '"';
      i += 5;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string add_slash(std::string& s) {
  if (s.empty() || (s.back() != '/' && s.back() != '\\')) s += '/';
  return s;
}

std::string remove_space(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string& check_for_spaces(std::string& s) {
  for (auto& c : s) {
    if (c == ' ') c = '_';
  }
  return s;
}

std::string& remove_ret(std::string& s) {
  auto nl = s.find('\n');
  if (nl != std::string::npos) s.resize(nl);
  return s;
}

std::string remove_comma(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') break;
    if (c != ',') out += c;
  }
  return cut_to(out, NAME_CAPACITY);
}

std::string& cut_to(std::string& text, std::size_t capacity) {
  if (text.size() > capacity) text.resize(capacity);
  return text;
}

std::string cut(std::string_view text, std::size_t capacity) { return std::string(text.substr(0, capacity)); }

std::string html_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

void append_percent_escape(std::string& out, unsigned char byte) {
  static const char hex[] = "0123456789ABCDEF";
  out += '%';
  out += hex[byte >> 4];
  out += hex[byte & 15];
}

namespace {

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int high = i + 2 < text.size() && text[i] == '%' ? hex_digit_value(text[i + 1]) : -1;
    const int low = high >= 0 ? hex_digit_value(text[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string form_encode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      append_percent_escape(out, c);
    }
  }
  return out;
}

bool has_control_byte(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

std::optional<std::string> field_refusal(std::string_view field, std::string_view value, FieldBytes kind) {
  for (unsigned char c : value) {
    if (c >= 0x20 && c != 0x7f) continue;
    if (c == '\t' && kind != FieldBytes::line) continue;
    if ((c == '\n' || c == '\r') && kind == FieldBytes::lines) continue;
    std::string what;
    if (c == '\n' || c == '\r') {
      what = "a line break";
    } else if (c == 0) {
      what = "a NUL byte (%00)";
    } else {
      what = "the control character ";
      append_percent_escape(what, c);
    }
    return "The field " + std::string(field) + " holds " + what + ", which this field cannot store.";
  }
  return std::nullopt;
}

bool is_decimal(std::string_view s, std::size_t max_digits) {
  if (s.empty() || s.size() > max_digits) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool is_plain_name(std::string_view name) {
  return !name.empty() && name.find_first_of("/\\") == std::string_view::npos && !has_control_byte(name);
}

bool is_blank(std::string_view s) { return s.empty() || s[0] == '\n' || s[0] == ' '; }

bool means_none(std::string_view line) { return is_blank(line) || line[0] == 'N' || line[0] == 'n'; }

std::string error_page(const std::string& heading, const std::string& message) {
  std::string page = HTML_HEADER;
  page += document_start(heading) + "<main>\n<h1>" + html_escape(heading) + "</h1> <p role=\"alert\"> " +
          html_escape(message) + "</p>\n" + ERROR_PAGE_LINKS + "</main>\n" + document_end();
  return page;
}

void print_error_page(const std::string& heading, const std::string& message) { emit(error_page(heading, message)); }

void emit(std::string_view text) {
  if (std::string* page = page_capture()) {
    page->append(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
}

bool write_answer(std::string_view answer) {
  while (!answer.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, answer.data(), answer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    answer.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool write_answer_with_file(std::string_view header, int fd, std::size_t size) {
  if (!write_answer(header)) return false;
  off_t offset = 0;
  bool by_kernel = true;
  while (static_cast<std::size_t>(offset) < size) {
    const std::size_t left = size - static_cast<std::size_t>(offset);
    ssize_t n = -1;
    if (by_kernel) {
      n = ::sendfile(STDOUT_FILENO, fd, &offset, left);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
        by_kernel = false;  // an output sendfile cannot write to
        continue;
      }
      if (n < 0) return false;
    } else {
      char buffer[16384];
      n = ::pread(fd, buffer, std::min(left, sizeof buffer), offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n > 0 && !write_answer(std::string_view(buffer, static_cast<std::size_t>(n)))) return false;
      offset += n;
    }
    if (n == 0) return write_answer(std::string(left, '\0'));
  }
  return true;
}
