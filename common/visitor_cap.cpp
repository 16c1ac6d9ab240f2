// visitor_cap.cpp: the per-visitor cap's file, cookie and judgement
// (visitor_cap.h).
#include "visitor_cap.h"

#include "data_files.h"
#include "file_lines.h"
#include "request.h"
#include "settings.h"
#include "verification.h"

#include <algorithm>
#include <charconv>

namespace {

// Carries each visitor's display counts through one cookie and keeps nothing between calls. A
// request's value is unescaped, split and checked into a VisitorCounts, which is then either
// weighed against the account's .cap file or raised by one and encoded into a Set-Cookie line. The
// clock comes in as a parameter, so one request can use the same `now` throughout.
constexpr long long SECONDS_PER_DAY = 24 * 60 * 60;

std::optional<long long> read_number(std::string_view text, std::size_t max_digits) {
  if (!is_decimal(text, max_digits)) return std::nullopt;
  long long value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

std::optional<long long> parse_display_cap(std::string_view line) {
  auto cap = read_number(line, DISPLAY_CAP_DIGITS);
  if (!cap || *cap == 0) return std::nullopt;
  return cap;
}

std::optional<long long> read_display_cap(const std::string& account) {
  const auto text = read_whole_file(display_cap_file(data_directory(), account));
  if (!text) return std::nullopt;
  return parse_display_cap(std::string_view(*text).substr(0, text->find('\n')));
}

long long VisitorCounts::count_of(std::string_view account) const {
  for (const auto& e : entries) {
    if (e.account == account) return e.count;
  }
  return 0;
}

VisitorCounts parse_visitor_counts(std::string_view cookie, std::time_t now) {
  VisitorCounts counts;
  const std::string raw = cookie_unescape(cookie);
  std::vector<std::string_view> parts;
  std::string_view rest(raw);
  for (;;) {
    const auto slash = rest.find('/');
    // Without a slash, substr takes the whole rest, so parts[0] exists even for an empty cookie.
    // The views point into `raw`, which must outlive them.
    parts.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  // A lapse time plus name and count pairs makes an odd number of parts: 1718056800/Shoes/3 has
  // three. The extra 3600 seconds admit a 25-hour day when clocks go back.
  const auto lapses = read_number(parts[0], 12);
  // A lapse time more than a day ahead was not written by this system.
  if (!lapses || *lapses <= now || *lapses > now + SECONDS_PER_DAY + 3600 || parts.size() % 2 != 1) return counts;
  for (std::size_t i = 1; i + 1 < parts.size(); i += 2) {
    const auto count = read_number(parts[i + 1], 9);
    if (!count || !is_plain_name(parts[i])) return VisitorCounts{};
    counts.entries.push_back({std::string(parts[i]), *count});
  }
  // Set last, so a rejected value keeps 0, which with_one_more takes as lapsed.
  counts.lapses_at = static_cast<std::time_t>(*lapses);
  return counts;
}

std::string encode_visitor_counts(const VisitorCounts& counts) {
  std::vector<std::string> pieces;
  for (const auto& e : counts.entries) pieces.push_back(cookie_escape("/" + e.account + "/" + std::to_string(e.count)));
  const std::string head = std::to_string(counts.lapses_at);
  std::size_t total = head.size();
  // Walks back from the newest piece and stops at the first that does not fit. With a head of 10
  // bytes and pieces of 700, 500 and 900, the total reaches 1410 and the 700 is dropped.
  std::size_t first = pieces.size();
  while (first > 0 && total + pieces[first - 1].size() <= VISITOR_CAP_COOKIE_LIMIT) total += pieces[--first].size();
  std::string value = head;
  for (std::size_t i = first; i < pieces.size(); ++i) value += pieces[i];
  return value;
}

VisitorCounts with_one_more(VisitorCounts counts, const std::string& account, std::time_t now, std::time_t next_midnight) {
  if (counts.lapses_at <= now) counts = VisitorCounts{next_midnight, {}};
  long long count = 0;
  auto it = std::find_if(counts.entries.begin(), counts.entries.end(), [&](const auto& e) { return e.account == account; });
  if (it != counts.entries.end()) {
    count = it->count;
    counts.entries.erase(it);
  }
  counts.entries.push_back({account, count + 1});
  return counts;
}

std::time_t next_local_midnight(std::time_t now) {
  std::tm tm{};
  localtime_r(&now, &tm);
  // mktime normalises a day past the month's end, so 32 January becomes 1 February.
  tm.tm_mday += 1;
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  // Lets mktime work out daylight saving for that midnight instead of reusing today's flag.
  tm.tm_isdst = -1;
  const std::time_t midnight = mktime(&tm);
  // A failed mktime gives -1, which falls back to 24 hours from now.
  return midnight > now ? midnight : now + SECONDS_PER_DAY;
}

std::string visitor_cap_cookie_line(const VisitorCounts& counts, std::time_t now) {
  // At least 1, since Max-Age=0 would delete the cookie.
  const long long life = std::clamp<long long>(counts.lapses_at - now, 1, SECONDS_PER_DAY);
  return std::string("Set-Cookie: ") + VISITOR_CAP_COOKIE + "=" + encode_visitor_counts(counts) +
         "; Max-Age=" + std::to_string(life) + "; path=/; HttpOnly; SameSite=Lax\n";
}

VisitorCounts request_visitor_counts(std::time_t now) {
  const auto value = cookie_value(VISITOR_CAP_COOKIE);
  if (!value) return {};
  return parse_visitor_counts(*value, now);
}

bool visitor_at_cap(const VisitorCounts& counts, const std::string& account) {
  const long long seen = counts.count_of(account);
  if (seen == 0) return false;
  const auto cap = read_display_cap(account);
  // With a cap of 3, a count of 3 is already at the cap.
  return cap && seen >= *cap;
}
