// request.h: the CGI request of this process and its answer, and the small
// text helpers every program uses on request values.
//
// get_query stores the request once as "&" + the raw, still URL-encoded
// parameter text; parse looks single fields up in it as often as a caller
// likes, never changing it. The capacities below are limits the system
// honours by cutting or refusing, never buffer sizes.
#pragma once

#include <cstddef>
#include <optional>
#include <exception>
#include <string>
#include <utility>
#include <string_view>
#include <unordered_map>

// ---------------------------------------------------------------------------
// Capacities
// ---------------------------------------------------------------------------


// The longest text of each kind that the system keeps: a longer one is cut
// to this many bytes where it is read. Capacities of one reader alone are
// named beside that reader.
constexpr std::size_t NAME_CAPACITY = 199;      // an account or group name, a line of a list
constexpr std::size_t SETTING_CAPACITY = 299;   // a setting of global.dat, a URL, a path
constexpr std::size_t LINE_CAPACITY = 499;      // a line read by get_from_file, a page path
constexpr std::size_t PASSWORD_CAPACITY = 99;   // an account's password, .pas line 1
// A banner's width or height as the frame and the placement code take it:
// at most this many digits (else the frame is left unsized and the code
// offers 468x60).
constexpr std::size_t BANNER_SIZE_DIGITS = 5;
// Cuts `text` to at most `capacity` bytes. Returns the argument.
std::string& cut_to(std::string& text, std::size_t capacity);
// A copy of `text` cut to at most `capacity` bytes.
std::string cut(std::string_view text, std::size_t capacity);

// ---------------------------------------------------------------------------
// The request
// ---------------------------------------------------------------------------


// The largest request text (body or query string) accepted whole.
constexpr std::size_t MAX_REQUEST_BYTES = 64 * 1024;

// "&" followed by the raw parameter text, or empty (see get_query).
extern std::string query_string;
// The raw body of a POST request.
extern std::string InputBuffer;

// True when the request is a POST ("POST" or "post" in REQUEST_METHOD).
bool request_is_post();
// Fills query_string from the CGI environment. A request larger than
// MAX_REQUEST_BYTES is refused with an error page and the process exits with
// status 1 before anything is read or changed. Always returns 1.
int get_query();
// Reads CONTENT_LENGTH bytes (or fewer, at end of input) into InputBuffer.
// Returns 1, or 0 when the announced body is larger than MAX_REQUEST_BYTES
// (then nothing is read).
int GetPOSTData();
// A resident program's request (page_view_program.h) brings its body with
// it: while `body` is set, GetPOSTData takes the body from it instead of
// standard input, and a request too large is refused by throwing a
// RequestRefusal with the refusal page instead of printing it and exiting.
// nullptr goes back to standard input.
void use_resident_body(const std::string* body);
// The refusal of a resident program's request: the whole answer to send.
class RequestRefusal : public std::exception {
 public:
  explicit RequestRefusal(std::string answer) : answer_(std::move(answer)) {}
  const char* what() const noexcept override { return "request refused"; }
  const std::string& answer() const { return answer_; }

 private:
  std::string answer_;
};
// The decoded value of the first field NAME of query_string, or nullopt when
// the field is absent. "+" becomes a space and "&" ends the value before
// %XX escapes are decoded; a NUL byte (%00) stays in the value, which
// field_refusal then refuses.
std::optional<std::string> parse(const std::string& search_str);
// Every field of query_string by its name as sent (still encoded), with the
// value parse() would give for that name (any name without "&" or "="):
// the first field of a name wins.
// For a caller that looks up many fields, one pass instead of one search of
// the whole request per field.
std::unordered_map<std::string, std::string> parse_all();
// parse(), with an absent field read as the empty text.
std::string parse_or_empty(const std::string& search_str);
// Decodes the escape at the start of `hex` (which begins with "%"): up to two
// non-blank characters after it (blanks skipped) read as base 16, stopping at
// the first non-hex digit; no digit gives 0. Returns 1 and stores the low
// byte in des when something was read, else 0.
int decode_hex(std::string_view hex, char& des);

std::string decode_quote(const std::string& s);  // &quot; -> "
std::string add_slash(std::string& s);           // append "/" unless it ends in / or backslash
std::string remove_space(std::string& s);        // drop trailing spaces
std::string& check_for_spaces(std::string& s);   // space -> _
std::string& remove_ret(std::string& s);         // cut at the first line feed
std::string remove_comma(const std::string& s);  // text before the first line feed, commas left out

// Escapes &, <, > and " so that a value stands intact inside a double-quoted
// HTML attribute or in element content.
std::string html_escape(std::string_view s);
// application/x-www-form-urlencoded, as browsers encode form fields: letters,
// digits and "*-._" stay, a space becomes "+", every other byte is %XX.
std::string form_encode(std::string_view s);
// Appends "%XX", the byte in upper-case hexadecimal: the escape of
// form_encode and of cookie_escape.
void append_percent_escape(std::string& out, unsigned char byte);
// Every "%XX" (two hex digits of either case) as its byte, anything else as
// it stands: the reading of a cookie value and of a page's path. (A form
// field's value is read by parse(), which has rules of its own.)
std::string percent_decode(std::string_view text);
// True when `s` holds a control byte (below 0x20, or 0x7f): such a byte
// could end a line of a data file or a header line.
bool has_control_byte(std::string_view s);
// What a form field's value may hold besides printable characters.
enum class FieldBytes {
  line,   // one line of plain text: no control character at all (a URL, a name, a number, a code)
  text,   // one line of text, tabs allowed (an alternative text, HTML of the banner)
  lines,  // text over several lines: tabs and line breaks allowed (notes)
};
// The check of every value a program stores or judges: why the value of
// the form field `field` cannot be taken, naming the field and the byte
// ("The field URL holds the control character %0B, which this field cannot
// store."), or nullopt when it can. Refused: a NUL or any other control
// character (below 0x20, and 0x7f) that `kind` does not allow.
std::optional<std::string> field_refusal(std::string_view field, std::string_view value,
                                         FieldBytes kind = FieldBytes::line);
// True when `s` is one to `max_digits` decimal digits (0-9) and nothing else.
bool is_decimal(std::string_view s, std::size_t max_digits);
// The check before a request value becomes part of a file name: refused when
// empty, or holding "/", "\" or a control byte.
bool is_plain_name(std::string_view name);
// A name or line is blank when it is empty or begins with a line feed or a
// space; readers of lists and records skip or default such lines. Where a
// reader takes another rule, a comment there says why.
bool is_blank(std::string_view s);
// A line that means "none": blank, or beginning with "N" or "n" (a display
// or click limit of "NONE", the last day of a period that runs up to today).
bool means_none(std::string_view line);

// Header lines that keep a page out of every frame, out of every cache, and
// keep its address out of the Referer of what it loads or links to on other
// origins, followed by the session cookie line, if any (below). Empty until
// protect_pages(); the administrative programs and the statistics page call
// it first thing (see begin_admin_program), the ad server and the image and
// click endpoints never do.
extern std::string PAGE_POLICY;
// "Content-type:  text/html", the lines of PAGE_POLICY and the blank line
// that ends the header block.
extern std::string HTML_HEADER;
// Sets PAGE_POLICY (and HTML_HEADER with it) for the rest of the process.
void protect_pages();
// A "Set-Cookie:" line (with its line feed) that every later answer of the
// process carries in PAGE_POLICY: the session cookie that check_cookie
// renewed or cleared, or the one a code change set. "" for none; a new line
// replaces the one before.
void set_session_cookie_header(std::string line);
// A redirect answer: "Location:  <url>", the lines of PAGE_POLICY and the
// blank line.
std::string location_answer(const std::string& url);
// Prints a complete short HTML page (header included) with a heading and a
// message; `message` is escaped.
void print_error_page(const std::string& heading, const std::string& message);
// The page print_error_page prints, header included.
std::string error_page(const std::string& heading, const std::string& message);
// Writes text to standard output as it stands, through stdio: the output of
// the administrative programs and the statistics page, which print their
// answers in parts.
void emit(std::string_view text);
// Writes the whole answer to standard output with write(2): one call for an
// answer the pipe takes at once (any answer of this system). The page-view
// programs answer through this instead of emit, whose stdio set-up costs a
// system call of its own; a program must not mix the two. Returns false when
// the answer could not be written whole.
bool write_answer(std::string_view answer);
// Writes `header`, then the first `size` bytes of the open file `fd`, to
// standard output: the file's bytes go from the kernel's cache to the
// output without a copy through the program (sendfile), or by reads and
// writes where the output cannot take that. A file that turns out shorter
// than `size` is made up with zero bytes, so that an answer announced with
// its length stays whole. False when the answer could not be written whole.
bool write_answer_with_file(std::string_view header, int fd, std::size_t size);
