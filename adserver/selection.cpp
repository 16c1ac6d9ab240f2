// selection.cpp: the random pick of an account of a rotation group and its
// banner markup.
//
// Every non-blank line of the group file is one equal chance, so an account
// standing on k lines has weight k. A pick is eligible when its start date
// has come and its end date has not (the end date itself is out); an
// ineligible account is dropped with all its lines and the pick is drawn
// again among the rest, which keeps the chances of the eligible lines
// equal. An account whose cap the visitor has reached (visitor_cap.h) is
// dropped the same way. When none is eligible the error account is shown.
//
// The draw picks a line by a random byte (see draw_by_position), so it
// costs the same for a group of ten lines or ten thousand. A list of up to
// ONE_READ_LIMIT bytes (every list of a site of a few thousand lines) is
// read with one read and drawn from in memory; a longer one is drawn from
// with a small read around each random byte.
#include "zepra.h"

#include "data_files.h"
#include "file_lines.h"
#include "dates.h"
#include "records.h"
#include "request.h"
#include "runtime.h"
#include "signing.h"
#include "visitor_cap.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string_view>
#include <vector>

namespace {

// Lines of a group file longer than this are cut; account names are far
// shorter.
constexpr std::size_t GROUP_LINE_LIMIT = 199;
// The largest list read whole with one read.
constexpr std::size_t ONE_READ_LIMIT = 64 * 1024;

// The record of the account last judged in this page view, so that the
// markup does not read the .inf a second time.
std::string record_name;
std::optional<AccountRecord> record;

const std::optional<AccountRecord>& account_record(const std::string& ad) {
  if (ad != record_name || !record) {
    record_name = ad;
    record = read_account_record(settings().LOG_PATH, ad);
  }
  return record;
}

// The visitor's counts of today, read from the request's cookie at the
// start of each pick.
VisitorCounts visitor;

// The schedule's dates as the pick reads them.
constexpr std::size_t DATE_CAPACITY = 199;

bool is_eligible(const std::string& ad) {
  const auto& r = account_record(ad);
  if (!r) return false;
  return compare_with_today(cut(r->start_date, DATE_CAPACITY)) <= 0 && compare_with_today(cut(r->end_date, DATE_CAPACITY)) > 0 &&
         !visitor_at_cap(visitor, ad);
}

// The rotation list that group resolution opened, kept for the pick.
struct KeptList {
  std::string group;
  int fd = -1;
};
KeptList kept;

// A rotation list open for reading (a FIFO does not hold the open up);
// -1 when it cannot be opened.
int open_list(const std::string& file) { return open_data_file(file, O_RDONLY); }

// Whether the open list `file` is a regular file of a sane size, with its
// state in `st`; what is not is reported (is_sane_data_file) and closed,
// and reads as no list.
bool usable_list(int fd, const std::string& file, struct stat& st) {
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= MAX_DATA_FILE_BYTES) return true;
  is_sane_data_file(fd, file);
  ::close(fd);
  return false;
}

// The group's rotation list, open for reading with its state in `st`, or
// the default group's when the group has no usable file; -1 when neither
// opens.
int open_rotation_list(const std::string& group, struct stat& st) {
  const std::string file = rotation_list_file(settings().LOG_PATH, group);
  int fd = -1;
  if (kept.fd >= 0 && kept.group == group) {
    fd = kept.fd;
    kept.fd = -1;
  } else {
    fd = open_list(file);
  }
  if (fd >= 0 && usable_list(fd, file, st)) return fd;
  const std::string fallback = default_group_file(settings().LOG_PATH);
  if (fallback == file) return -1;
  fd = open_list(fallback);
  if (fd >= 0 && usable_list(fd, fallback, st)) return fd;
  return -1;
}

// The whole list from its first byte. `expected` is the size fstat gave:
// a list that did not change since is read with one pread.
std::string read_list(int fd, std::size_t expected) {
  std::string text(expected + 1, '\0');
  std::size_t have = 0;
  for (;;) {
    if (have == text.size()) text.resize(text.size() * 2);
    const ssize_t n = ::pread(fd, text.data() + have, text.size() - have, static_cast<off_t>(have));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
    if (have < text.size()) break;  // a short read is the end of the file
  }
  text.resize(have);
  return text;
}

// The non-blank lines of a list, each cut to GROUP_LINE_LIMIT, as views
// into `text`.
std::vector<std::string_view> listed_names(std::string_view text) {
  std::vector<std::string_view> names;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (!is_blank(line)) names.push_back(line.substr(0, GROUP_LINE_LIMIT));
  }
  return names;
}

// The draw over the whole list, once the draw by position gave up: every
// listed line but those of the accounts in `dropped`, drawn from until an
// eligible one comes.
std::string draw_from_list(std::string_view text, const std::vector<std::string>& dropped) {
  std::vector<std::string_view> candidates = listed_names(text);
  for (const auto& name : dropped) std::erase(candidates, std::string_view(name));
  while (!candidates.empty()) {
    const std::string pick(candidates[random_below(static_cast<std::uint32_t>(candidates.size()))]);
    if (is_eligible(pick)) return pick;
    std::erase(candidates, std::string_view(pick));
  }
  return ERROR_ACCOUNT;
}

// A line of a list and its length with its line end.
struct ListLine {
  std::string_view text;
  std::size_t length;
};

// The line of `text` that holds byte `at`; `text` begins at a line start
// unless `starts_a_line` is false, and ends at a line end unless
// `ends_a_line` is false. nullopt when the line is not whole in `text`.
std::optional<ListLine> line_holding(std::string_view text, std::size_t at, bool starts_a_line, bool ends_a_line) {
  if (at >= text.size()) return std::nullopt;
  const std::size_t before = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
  if (before == std::string_view::npos && !starts_a_line) return std::nullopt;
  const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
  const std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos && !ends_a_line) return std::nullopt;
  const std::size_t stop = end == std::string_view::npos ? text.size() : end;
  return ListLine{text.substr(start, stop - start), stop - start + (end == std::string_view::npos ? 0 : 1)};
}

// The line that holds byte `at` of a list file of `size` bytes, read with
// one small pread around it; nullopt when the line does not fit in that
// window or the file is no longer that long.
std::optional<ListLine> line_around(int fd, std::size_t size, std::size_t at, std::string& window) {
  constexpr std::size_t HALF_WINDOW = 256;  // longer than any name
  const std::size_t from = at > HALF_WINDOW ? at - HALF_WINDOW : 0;
  window.resize(std::min(size, at + HALF_WINDOW) - from);
  const ssize_t got = ::pread(fd, window.data(), window.size(), static_cast<off_t>(from));
  if (got <= 0) return std::nullopt;
  const std::string_view w(window.data(), static_cast<std::size_t>(got));
  return line_holding(w, at - from, from == 0, from + w.size() >= size);
}

// How many lines the draw by position tries before the list is read whole.
constexpr int POSITION_DRAWS = 1024;

// The draw without looking at every line: a random byte picks the line that
// holds it (`line_at`), and a line of n bytes (its line end included) is
// kept with chance 1/n, so every line has the same chance whatever its
// length. Blank lines and the lines of accounts already found ineligible
// (`dropped`) are drawn again. nullopt when no eligible pick came within
// POSITION_DRAWS draws or a line could not be read; `dropped` then tells
// the draw over the whole list what to leave out.
template <typename LineAt>
std::optional<std::string> draw_by_position(std::size_t size, LineAt&& line_at, std::vector<std::string>& dropped) {
  if (size == 0 || size > UINT32_MAX) return std::nullopt;
  for (int draw = 0; draw < POSITION_DRAWS; ++draw) {
    const auto line = line_at(random_below(static_cast<std::uint32_t>(size)));
    if (!line) return std::nullopt;
    if (random_below(static_cast<std::uint32_t>(line->length)) != 0) continue;
    if (is_blank(line->text)) continue;
    const std::string pick(line->text.substr(0, GROUP_LINE_LIMIT));
    if (std::find(dropped.begin(), dropped.end(), pick) != dropped.end()) continue;
    if (is_eligible(pick)) return pick;
    dropped.push_back(pick);
  }
  return std::nullopt;
}

}  // namespace

bool open_group_list(const std::string& group) {
  const int fd = open_list(rotation_list_file(settings().LOG_PATH, group));
  if (fd < 0) return false;
  if (kept.fd >= 0) ::close(kept.fd);
  kept = KeptList{group, fd};
  return true;
}

AdPick get_random_ad(const std::string& group) {
  // A record read for an earlier page view (of a resident ad server) may
  // have changed since.
  record_name.clear();
  record.reset();
  const int number = static_cast<int>(random_below(static_cast<std::uint32_t>(DISPLAY_NUMBERS))) + 1;
  visitor = request_visitor_counts(current_time());
  struct stat st {};
  const int fd = open_rotation_list(group, st);
  if (fd < 0) return {ERROR_ACCOUNT, number};
  const std::size_t size = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  std::vector<std::string> dropped;
  std::optional<std::string> pick;
  std::string text;
  if (size > ONE_READ_LIMIT) {
    std::string window;
    pick = draw_by_position(size, [&](std::size_t at) { return line_around(fd, size, at, window); }, dropped);
    if (!pick) text = read_list(fd, size);
    ::close(fd);
  } else {
    text = read_list(fd, size);
    ::close(fd);
    pick = draw_by_position(text.size(), [&](std::size_t at) { return line_holding(text, at, true, true); }, dropped);
  }
  return {pick ? *pick : draw_from_list(text, dropped), number};
}

BannerFields banner_fields(const std::string& ad) {
  BannerFields f;
  if (const auto& r = account_record(ad)) {
    f.width = cut(r->width, 199);
    f.height = cut(r->height, 199);
    f.text_under = cut(r->text_under, 599);
    f.border = cut(r->border, 28);
    f.target = cut(r->target, 28);
    f.image_attributes = cut(r->image_attributes, 499);
    f.link_attributes = cut(r->link_attributes, 499);
  }
  return f;
}

std::string send_ad_html(const Settings& installation, const AdPick& pick) {
  const std::string ad = is_blank(pick.account) ? std::string(ERROR_ACCOUNT) : pick.account;
  const std::string alt = get_ALT(ad);
  const BannerFields f = banner_fields(ad);
  // The account's own fields are HTML by design and go out unchanged; the
  // ALT text is plain text in a quoted attribute, and the name is encoded as
  // a query value.
  const std::string number = std::to_string(pick.display_number);
  const std::string name = form_encode(ad);
  // With signed addresses on, both addresses carry the same signed fields.
  const std::string signed_fields = signed_address_fields(pick.display_number, ad);
  const std::string& base = installation.ABS_ADDRESS;
  std::string markup;
  markup.reserve(512);
  markup += "<a href=\"" + base + "redirect.exe/" + number + "?AD=" + name + signed_fields + "\" target=\"" + f.target +
            "\"  " + f.link_attributes + " >";
  markup += "<img src=\"" + base + "pictor.exe/" + number + "?AD=" + name + signed_fields + "\"  " +
            f.image_attributes + " border=" + f.border + "  alt=\"" + html_escape(alt) + "\" ";
  if (!is_blank(f.width) && !is_blank(f.height)) {
    markup += " width=" + f.width + " height=" + f.height + " >" + f.text_under + "</a>";
  } else {
    markup += ">" + f.text_under + "</a>";
  }
  return markup;
}
