// common.h: the shared runtime that every program of the system links.
//
// Every program lives for one request: it decodes the CGI request, loads the
// installation settings, (except the ad server) checks the administrator's
// verification code, reads or changes files in the data directory and exits.
// The data directory is the only state; its file formats are described in
// docs/data-files.md.
//
// Values are std::string. A line reader gives "ERROR" for a file that cannot
// be opened and the empty text for a missing line; the actions give 1/0
// statuses or named results. Capacities (below) are limits the system
// honours by cutting or refusing, never buffer sizes.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// ---------------------------------------------------------------------------
// Process-wide clock and random generator (runtime.cpp)
// ---------------------------------------------------------------------------

// The current time in seconds. Every date of the system comes from here.
std::time_t current_time();
// The current local time (time zone from the environment).
std::tm local_now();
// Replaces the clock source; only unit tests call this. nullptr restores the
// real clock.
void set_clock_source(std::time_t (*source)());

// One generator for the whole process, seeded once from the kernel's entropy
// source: requests of the same second draw different numbers.
std::uint32_t random_number();
// A number in [0, n); n must be positive.
std::uint32_t random_below(std::uint32_t n);

// ---------------------------------------------------------------------------
// Capacities (request.cpp)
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

// ---------------------------------------------------------------------------
// CGI request input and text helpers (request.cpp)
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
// The decoded value of the first field NAME of query_string, or nullopt when
// the field is absent. "+" becomes a space and "&" ends the value before
// %XX escapes are decoded; an escape that decodes to byte 0 ends the value.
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

std::string encode_quote(const std::string& s);  // " -> &quot;
std::string decode_quote(const std::string& s);  // &quot; -> "
std::string add_slash(std::string& s);           // append "/" unless it ends in / or backslash
std::string remove_space(std::string& s);        // drop trailing spaces
std::string& add_plus(std::string& s);           // space -> +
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

// Header lines that keep a page out of every frame and keep its address out
// of the Referer of what it loads or links to on other origins. Empty until
// protect_pages(); the administrative programs call it first thing (see
// begin_admin_program), the ad server and the image, click and statistics
// endpoints never do.
extern std::string PAGE_POLICY;
// "Content-type:  text/html", the lines of PAGE_POLICY and the blank line
// that ends the header block.
extern std::string HTML_HEADER;
// Sets PAGE_POLICY (and HTML_HEADER with it) for the rest of the process.
void protect_pages();
// A redirect answer: "Location:  <url>", the lines of PAGE_POLICY and the
// blank line.
std::string location_answer(const std::string& url);
// Prints a complete short HTML page (header included) with a heading and a
// message; `message` is escaped.
void print_error_page(const std::string& heading, const std::string& message);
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

// ---------------------------------------------------------------------------
// Installation settings (settings.cpp)
// ---------------------------------------------------------------------------

extern std::string LOG_PATH;
extern std::string GRAPH_IMAGE;
extern std::string QUENBY_LOGO;
extern std::string COOKIE_DEFINED_SERVER;
extern std::string REDIRECT_VIRTUAL_URL_PATH;
extern std::string ABS_BANNER;
extern std::string ABS_ADDRESS;
extern std::string ZEPRA_HEADER;
extern int cookie;       // click tracking: 1 cookie only, 0 server-side only, 2 both
extern int cookie_auth;  // 1: code in the X10X cookie, 0: in the VERIFY field
extern int javascript;   // 1: pop-up windows, 0: everything in the main window

// Reads the nine lines of global.dat from the working directory. Returns 1,
// or 0 when it cannot be opened (the defaults are then set).
int load_global_variables();
// Sets javascript from java.dat ("D"/"d" off, "E"/"e" on). Always 1.
int load_javascript();
// Line 2 of date_str.dat means "NONE" (the period runs up to today): it
// means_none.
bool date_str_means_none(std::string_view line);

// The statistics period of the accounts table, the statistics page and the
// log reset: date_str.dat, line 1 the first day, line 2 the last day or a
// text that means "up to today". Both lines as stored, cut to
// PERIOD_DAY_CAPACITY; "ERROR" when the file cannot be read, "" for a
// missing line.
constexpr std::size_t PERIOD_DAY_CAPACITY = 199;
struct StatisticsPeriod {
  std::string first_day;     // the oldest day a walk over the period counts
  std::string last_day;      // line 2 as stored
  bool up_to_today = false;  // date_str_means_none(last_day)
  // The newest day a walk over the period counts: the last day, or day 31
  // of the report month when the period runs up to today.
  std::string newest_day(int report_month, int report_year) const;
};
StatisticsPeriod read_statistics_period();
std::string get_path();          // REDIRECT_VIRTUAL_URL_PATH + PATH_INFO
std::string get_ABS_BANNER();    // line 1 of abs_banner.dat, or ""
std::string get_ABS_ADDRESS();   // ABS_ADDRESS up to its first line feed


// ---------------------------------------------------------------------------
// Account records (records.cpp)
// ---------------------------------------------------------------------------

// The banner image shown when an account has no usable banner URL.
extern const char* const PLACEHOLDER_IMAGE_URL;

// Line `item` (from 1) of the file without its line end, at most 499
// characters; "ERROR" when the file cannot be opened, "" when it is shorter.
std::string get_from_file(const std::string& filename, int item);
std::string get_URL(const std::string& USERNAME);       // .url line 1, or "ERROR"
std::string get_ALT(const std::string& USERNAME);       // .alt line 1, or the default text
std::string get_password(const std::string& USERNAME);  // .pas line 1, or "ERROR"
std::string get_EXT_URL(const std::string& USERNAME);   // banner image URL or placeholder
// The banner image URL of an account's .url as read_lines read it: line 2
// when lines 1 and 2 are both set and differ, else the placeholder.
std::string banner_image_url(const std::optional<std::vector<std::string>>& url_lines);
// The scheme ("javascript:", "data:", "vbscript:", "file:") that keeps a
// click-through URL from being followed: the browser would run or open it
// instead of visiting a site. nullopt for every other scheme (https:,
// mailto:, tel:, ...) and for a relative URL.
std::optional<std::string> refused_click_scheme(std::string_view url);
// The lines of a text without their line feeds: "a\nb\n" and "a\nb" give
// "a", "b"; "" gives none and "\n" one empty line.
std::vector<std::string> split_lines(std::string_view text);
// The lines, each followed by one line feed.
std::string join_lines(const std::vector<std::string>& lines);
// Every line of a file without line ends (split_lines of the file); nullopt
// when it cannot be opened.
std::optional<std::vector<std::string>> read_lines(const std::string& filename);
// Line `item` (from 1) of what read_lines gave, as get_from_file reads it:
// "ERROR" when the file could not be opened, "" past its end, cut to `limit`.
// For readers that take several lines of one file from one read.
std::string nth_line(const std::optional<std::vector<std::string>>& lines, int item, std::size_t limit = LINE_CAPACITY);
// The whole file; nullopt when it cannot be opened. Meant for the regular
// files of the installation: a read that returns less than asked is taken
// as the end of the file.
std::optional<std::string> read_whole_file(const std::string& filename);
// The whole file when it is a regular file; nullopt otherwise (a directory,
// a FIFO, which does not hold the reader up) or when it cannot be opened.
// The test is made on the open file: one look-up of the name, not two, on a
// network file system.
std::optional<std::string> read_regular_file(const std::string& filename);
// An open regular file and its size when it was opened; the descriptor
// is closed with the object.
struct RegularFile {
  int fd = -1;
  std::size_t size = 0;
  RegularFile() = default;
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&&) = delete;
  ~RegularFile();
};
// The file opened for reading when it is a regular file (tested on the
// open file, as read_regular_file does); nullopt otherwise.
std::optional<RegularFile> open_regular_file(const std::string& filename);
// What the open regular file `fd` holds from its offset to its end, read
// as read_whole_file reads (a short read is the end); `fd` stays open.
// nullopt on a read error.
std::optional<std::string> read_open_file(int fd);

// ---------------------------------------------------------------------------
// Rotation lists and file locks (lists.cpp)
// ---------------------------------------------------------------------------

// Locks are the kernel's: an exclusive flock() on the data file itself,
// held through an open descriptor and released when it is closed or its
// process dies (docs/data-files.md). No lock is ever judged by its age or
// broken; a writer waits at most LOCK_WAIT_MS for one.
constexpr int LOCK_WAIT_MS = 5000;

// What became of a write under a file's lock.
enum class LockedWrite {
  written,
  busy,    // another writer held the lock for all of LOCK_WAIT_MS: nothing written
  failed,  // the file could not be opened, locked or written (errno tells why)
};

// Takes the lock of an existing file for this process and keeps it until
// remove_lock. Returns 1 when the lock is held (also when this process holds
// it already), 0 when it cannot be taken: the file does not exist, cannot be
// opened, or another writer held it for LOCK_WAIT_MS. The lock is the
// file's own: while this process holds it, its own rewrites and appends of
// the file wait for it like anyone else's.
int add_lock(const std::string& filename);
// Releases what add_lock took. Always 1.
int remove_lock(const std::string& filename);
// Appends `bytes` to the file (created when missing) in one write under the
// file's lock, to the file the name shows once the lock is held. With
// `was_empty`, tells whether the file was empty (new) before the write.
LockedWrite append_under_lock(const std::string& filename, std::string_view bytes, bool* was_empty = nullptr);
// append_under_lock as 1 (written) or 0 (not written: busy or failed).
int append_to_file_locked(const std::string& filename, std::string_view bytes);
// Under the lock of an existing file: reads it whole, and appends in one
// write what `compute` makes of it ("" appends nothing). Returns 1 when
// that was written, 0 when compute gave nullopt (nothing written), -1 when
// the file is missing or could not be locked, read or written.
using FileAppend = std::function<std::optional<std::string>(const std::string& current)>;
int append_computed_locked(const std::string& filename, const FileAppend& compute);
// Removes the file under its lock, so that an append or a rewrite in flight
// cannot put it back: a writer that waited for the lock finds the name gone
// and starts anew (an append creates the file afresh). Returns 1 when the
// file is gone (also when it never was), 0 when it is still there: another
// writer held it for LOCK_WAIT_MS, or it could not be removed.
int remove_file_locked(const std::string& filename);

// The one way to rewrite a shared data file. Under the file's lock: reads the
// current content, asks `compute` for the new content (nullopt: leave the
// file as it is), writes it to a temporary file created exclusively in the
// same directory, flushes it and renames it over the file. Readers see the
// old or the new file, never a part. A file that does not exist has no lock
// to take: compute gets nullopt, and the new file is linked into place only
// if no other writer created it meanwhile; if one did, the rewrite starts
// over under that file's lock, so compute may be called more than once and
// must depend on `current` only. Returns 1 when the file was replaced (or
// created), 0 when compute left it unchanged, -1 when it could not be written
// or its lock stayed busy for LOCK_WAIT_MS (the old file then stays).
using FileRewrite = std::function<std::optional<std::string>(const std::optional<std::string>& current)>;
int replace_file_atomically(const std::string& filename, const FileRewrite& compute);
// replace_file_atomically for a file that only its owner may read (a key):
// the new file has the permissions 0600, and so has its temporary file from
// the moment it is created, whatever the old file's were.
int replace_private_file(const std::string& filename, const FileRewrite& compute);
// replace_file_atomically for a file derived from others and rebuilt from
// them when it is missing or damaged (a summary of closed days): the new
// content is not flushed to the disk before the rename, which saves the
// wait for the disk. After a crash such a file may be empty or cut short,
// which its readers take as damaged and rebuild; a file that others rely
// on must not be written this way.
int replace_derived_file(const std::string& filename, const FileRewrite& compute);
// Waits for the lock of the open data file `fd`, as every writer of a data
// file waits for its lock (LOCK_WAIT_MS at most). True when it is held (until
// `fd` is closed); false with errno EWOULDBLOCK when it stayed busy, else
// with the error. For a file that is never renamed over, so that the file
// open is the file named (the record of used addresses).
bool lock_open_file(int fd);
// Replaces the file with `content` through replace_file_atomically.
// Returns 1 on success, -1 on failure.
int write_file_atomically(const std::string& filename, const std::string& content);

// The edits of a list's text (one entry per line) that its writers share:
// the list functions below and the account updater's whole-or-nothing
// changes. `entry` is one line without its line feed; a missing list
// (nullopt) holds nothing.
//
// True when a line of the list is `entry`.
bool list_holds(const std::optional<std::string>& list, const std::string& entry);
// The list with `entry` as one more line; a last line without its line feed
// gets one first, so that the entry never joins it.
std::string list_with(const std::optional<std::string>& list, const std::string& entry);
// The list without any line that is `entry` and without blank lines;
// nullopt when `entry` is not listed (the list then stays as it is).
std::optional<std::string> list_without(const std::optional<std::string>& list, const std::string& entry);
// The lines in byte order of the whole line (upper case before lower case,
// a name before every longer name it begins), equal lines in their order.
std::string list_sorted(std::string_view list);

int is_in_file(const std::string& AD, const std::string& filename);
int add_to_file(const std::string& ITEM, const std::string& filename);
int add_to_file_once(const std::string& ITEM, const std::string& filename);
int remove_from_file(const std::string& ITEM, const std::string& filename);
int alpha_file(const std::string& filename);
// The group of a page path: the text from its second character (the first
// is taken to be the path's leading slash, whatever it is) to its first ".",
// every "/" in it turned into "_". "/sports/news.shtml" gives sports_news.
std::string page_path_group(std::string_view path);
// The file name of a group: page_path_group of a name that begins with "/"
// (cut to NAME_CAPACITY), any other name as it stands.
std::string get_group_file_name(const std::string& group_name);
// The default group: served when a page has no group of its own, and the
// rotation of every account the editor puts in the default pool. Its list
// is defaultgp.grp; quengrp.dat never lists it.
inline constexpr const char* DEFAULT_GROUP = "defaultgp";
int remove_from_all_rotations(const std::string& AD);

// ---------------------------------------------------------------------------
// Calendar dates (dates.cpp)
// ---------------------------------------------------------------------------

std::string get_date();  // today: month/two-digit day/two-digit year
int calculate_month(const std::string& date);
int calculate_day(const std::string& date);
int calculate_year(const std::string& date);  // two-digit year rule applied
std::string convert_to_string(int month, int day, int year);  // canonical form
std::string date_filename(const std::string& date);            // 1_5_03_
std::string decrement_date(const std::string& date);           // 31-day calendar
double get_ratio(double i, double j);
// Compares two dates by value (year, month, day after the two-digit year
// rule): negative, 0 or positive like strcmp.
int compare_dates(const std::string& a, const std::string& b);
// compare_dates(date, get_date()), reading the time zone only when `date`
// lies so near today that the zone can change the answer.
int compare_with_today(const std::string& date);

// A calendar day with a four-digit year.
struct CalendarDay {
  int month = 0, day = 0, year = 0;
};
// The schedule a new account gets unless told otherwise: from today to the
// same day a year on (the 28th of February for a 29th). The new-account
// form offers it and setup gives it to the sample account.
struct AccountSchedule {
  CalendarDay start, end;
};
AccountSchedule new_account_schedule();

// ---------------------------------------------------------------------------
// Administrator verification and login cookie (verification.cpp)
// ---------------------------------------------------------------------------

extern std::string VERIFY;  // the code, once the request presented it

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
VerificationResult get_verification(const std::string& VERIFY_CODE);
// Judges the request's code (the VERIFY field in the cookieless mode, else
// the cookie X10X) with get_verification; NO_CODE_PRESENTED when it has
// none. After begin_admin_program, a presented code that is refused is
// logged (log_refused_credential).
VerificationResult check_cookie();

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

// ---------------------------------------------------------------------------
// Display and click logs (logs.cpp)
// ---------------------------------------------------------------------------

struct LogCounts {
  long long displays = 0;
  long long clicks = 0;
};
// Sums the tally letters of a log's bytes; other bytes count nothing.
LogCounts count_log_text(std::string_view text);
// The compacted form of the totals (MKHTB then mkhtC).
std::string compact_log_text(const LogCounts& counts);
// The day log name: LOG_PATH + day prefix + account + ".dly".
std::string day_log_name(const std::string& date_str, const std::string& USERNAME);

// Appends one "B" to today's day log of the account under the log's lock,
// and now and then (one display in a thousand) compacts the log. Always 1.
int record_display(const std::string& ad_name);
// Appends one "C" to today's day log of the account under the log's lock.
int record_click(const std::string& ad_name);
// Compaction rewrites a log with its totals in compacted form, under its
// lock; the totals never change. compress_daily_log compacts the day log
// `filename` and returns 1, also when it cannot be opened; compress_logs
// compacts the account's lifetime log and returns 0 when it cannot be
// opened, else 1.
int compress_daily_log(const std::string& filename);
int compress_logs(const std::string& AD);
// 1 when the account's day log of that day can be read, else 0.
int check_if_exists(const std::string& date_str, const std::string& USERNAME);
// Counts the account's day log of that day into entry i of both tables
// (grown as needed); a log that cannot be read leaves them alone. Returns 1.
int tabulate_daily_table(int month, int day, int year, const std::string& USERNAME,
                         std::vector<long long>& display_arr, std::vector<long long>& click_arr, int i);

// ---------------------------------------------------------------------------
// The backward day walk (day_walk.cpp, and summary.cpp for backward_day_walk)
// ---------------------------------------------------------------------------

// One counted day of a backward walk.
struct DayTotals {
  int month = 0, day = 0, year = 0;  // year with four digits
  long long displays = 0;
  long long clicks = 0;
};
// The backward day walk over one account: every day from `newest` back to
// `oldest` (both included, compared by value) whose day log exists, and never
// a day before 1997. days[0] is always the newest day, even without a log;
// the other entries are the days with logs, newest first. How the walk finds
// the days is explained at the top of day_walk.cpp.
struct DayWalk {
  std::vector<DayTotals> days;
  long long displays = 0;
  long long clicks = 0;
};
// The walk every reader of totals uses: closed days (before yesterday) come
// from the account's summary of closed days, which it brings up to date
// first (summary.cpp), the other days from their logs. Its figures are those
// of backward_day_walk_of_logs.
DayWalk backward_day_walk(const std::string& account, const std::string& newest, const std::string& oldest);
// backward_day_walk's totals alone, its days left empty: for the limit
// check, which needs no more.
DayWalk backward_day_walk_totals(const std::string& account, const std::string& newest, const std::string& oldest);
// The same walk over the day logs alone.
DayWalk backward_day_walk_of_logs(const std::string& account, const std::string& newest, const std::string& oldest);

// ---------------------------------------------------------------------------
// Summaries of closed days (summary.cpp; format in docs/data-files.md)
// ---------------------------------------------------------------------------

// LOG_PATH + account + ".sum". REQUIRES: is_plain_name(account).
std::string summary_file_name(const std::string& account);
// Removes the account's day logs of `newest` and of every day of the 31-day
// calendar from the day before it back to `lowest` (by value, both
// included), and the same days from the account's summary, under the
// summary's lock: a reader afterwards sees none of them. A summary that
// cannot be rewritten is removed (readers then rebuild it from the logs),
// and standard error says so. REQUIRES: is_plain_name(account); `lowest` a
// day from 1996 on. Returns the number of the range's logs that are there
// and could not be removed: 0 when every one is gone.
int erase_day_logs(const std::string& account, const std::string& newest, const std::string& lowest);
// Notes below the account's summary, when it has one, that the day log of
// `date` was just created, so that readers whose today lies before that
// day count it without looking for logs of days to come. Called by the
// display or click that made the log.
void note_day_log_created(const std::string& account, const std::string& date);

// ---------------------------------------------------------------------------
// Account limit monitoring (limits.cpp)
// ---------------------------------------------------------------------------

int monitor_displays(const std::string& ad);
// monitor_displays with the account's record (its .inf as read_lines gave
// it) already read by the caller: a display or a click then reads it once,
// which on a network file system is a round trip less.
int monitor_displays_with(const std::string& ad, const std::optional<std::vector<std::string>>& record);
int monitor_displays_old(const std::string& AD);
