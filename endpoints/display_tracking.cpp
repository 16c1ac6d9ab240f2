// display_tracking.cpp: the account of a request and the memory of which
// account a display number showed.
//
// The display number is only 1 to 500, so both memories are a hint that
// the newest display of a number wins: the markup always carries AD, and
// they serve only a click that arrives without it. A hint needs neither a
// lock nor a sync: a display overwrites its number's record in place with
// one write of a fixed size, and a reader that catches a record half
// written sees a wrong check and takes it as no hint. With both memories
// on, a browser that has shown it keeps the cookies (it sends the marker
// cookie ADHINT back) gets no server-side record at all: its click brings
// the cookie.
#include "display_tracking.h"

#include "account_limits.h"
#include "data_files.h"
#include "request.h"
#include "runtime.h"
#include "verification.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// A memory older than this is forgotten: the click it could serve is long
// past.
constexpr long long MEMORY_SECONDS = 3600;

// The fixed size of a server-side record, its final line feed included.
constexpr std::size_t RECORD_BYTES = 128;
// The marker cookie that tells the image program the browser keeps cookies.
const char* const HINT_MARKER = "ADHINT";

std::string record_file(int number) { return display_record_file(settings().LOG_PATH, number); }

std::string cookie_name(int number) { return "AD" + std::to_string(number); }

// A cookie goes only to one program: the path of ABS_ADDRESS (the markup's
// own prefix) followed by the program's name.
std::string cookie_path(const Settings& settings, const std::string& program) {
  std::string address = settings.ABS_ADDRESS;
  auto scheme = address.find("://");
  if (scheme != std::string::npos) {
    auto slash = address.find('/', scheme + 3);
    address = slash == std::string::npos ? "/" : address.substr(slash);
  }
  if (address.empty() || address[0] != '/') return "/";
  std::string path = address + program;
  return cookie_escape(path) == path ? path : "/";
}

// The check of a record's first two lines: FNV-1a, 32 bits, as 8 hex digits.
std::string record_check(std::string_view lines) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : lines) hash = (hash ^ c) * 16777619u;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", hash);
  return hex;
}

struct DisplayRecord {
  std::string account;
  long long age = 0;  // seconds since it was written
};

// The record as written by display_record_text; nullopt when there is none
// or its check does not match (a record caught while it was rewritten).
std::optional<DisplayRecord> read_record(const std::string& filename) {
  auto lines = read_lines(filename);
  if (!lines || lines->size() < 3 || (*lines)[0].empty()) return std::nullopt;
  const std::string& name = (*lines)[0];
  const std::string& time = (*lines)[1];
  if ((*lines)[2] != record_check(name + "\n" + time + "\n")) return std::nullopt;
  char* end = nullptr;
  long long written = std::strtoll(time.c_str(), &end, 10);
  if (end == time.c_str()) return std::nullopt;
  return DisplayRecord{name, static_cast<long long>(current_time()) - written};
}

bool is_fresh(const DisplayRecord& record) { return record.age >= -MEMORY_SECONDS && record.age <= MEMORY_SECONDS; }

// Deletes a record that is past its age. A display that rewrites it in the
// moment between the test and the deletion loses its hint; the next display
// of the number writes it again.
void prune_record(const std::string& filename) {
  auto record = read_record(filename);
  if (record && !is_fresh(*record)) ::unlink(filename.c_str());
}

// One write over the record in place: no lock, no temporary file, no sync.
// A record that cannot be written is only a hint lost.
void write_record(int number, const std::string& account) {
  const std::string text = display_record_text(account, static_cast<long long>(current_time()));
  if (text.empty()) return;
  const int fd = ::open(record_file(number).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
  ::close(fd);
}

// True when the request brings the marker cookie back: the browser keeps
// this system's cookies, so the click of this display will bring its own.
bool browser_keeps_cookies() { return cookie_value(HINT_MARKER).value_or("") == "1"; }

std::string set_cookie_line(const Settings& settings, const std::string& name, const std::string& value,
                            const std::string& program) {
  return "Set-Cookie: " + name + "=" + value + "; Max-Age=" + std::to_string(MEMORY_SECONDS) +
         "; Path=" + cookie_path(settings, program) + "; HttpOnly; SameSite=Lax\n";
}

}  // namespace

int display_number() {
  const char* info = std::getenv("PATH_INFO");
  if (!info || info[0] != '/') return 0;
  std::string_view digits(info + 1);
  if (digits.empty() || digits.size() > 3) return 0;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= DISPLAY_NUMBERS ? n : 0;
}

std::optional<AccountRecord> known_account_record(const std::string& name) {
  if (!is_plain_name(name)) return std::nullopt;
  return read_account_record(settings().LOG_PATH, name);
}

void check_account_limits(const std::string& account, const std::optional<AccountRecord>& record) {
  const Status checked = monitor_displays(account, record);
  if (!checked.ok()) {
    std::fprintf(stderr, "limits of account %s not enforced: %s\n", account.c_str(), checked.reason().c_str());
  }
}

bool logging_off() { return parse_or_empty("LOG") == "OFF"; }

bool is_header_safe(const std::string& value) { return !value.empty() && !has_control_byte(value); }

std::string remember_display(const Settings& settings, int number, const std::string& account, bool keep_record) {
  if (number < 1) return "";
  const bool with_cookie = settings.cookie != 0, with_record = settings.cookie != 1;
  std::string headers;
  if (with_cookie) headers = set_cookie_line(settings, cookie_name(number), cookie_escape(account), "redirect.exe");
  if (!with_record || (with_cookie && browser_keeps_cookies())) return headers;
  if (keep_record) write_record(number, account);
  // The marker goes to the image program only; it comes back with the
  // browser's next display, which then needs no record.
  if (with_cookie) headers += set_cookie_line(settings, HINT_MARKER, "1", "pictor.exe");
  return headers;
}

std::string display_record_text(const std::string& account, long long written) {
  std::string text = account + "\n" + std::to_string(written) + "\n";
  text += record_check(text) + "\n";
  if (text.size() >= RECORD_BYTES) return "";
  // Every record has one size, so each rewrite covers the one before.
  text.append(RECORD_BYTES - 1 - text.size(), ' ');
  text += '\n';
  return text;
}

std::optional<std::string> recall_display(const Settings& settings, int number) {
  if (number < 1) return std::nullopt;
  if (settings.cookie != 0) {
    auto value = cookie_value(cookie_name(number));
    if (value && !value->empty()) return cookie_unescape(*value);
  }
  if (settings.cookie != 1) {
    const std::string filename = record_file(number);
    auto record = read_record(filename);
    if (record && is_fresh(*record)) return record->account;
    if (record) prune_record(filename);
  }
  return std::nullopt;
}
