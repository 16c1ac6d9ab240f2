// visitor_cap.h: the cap on how often one visitor sees an account's banner
// in a day.
//
// An account may carry a cap, "at most N displays per visitor per day", in
// a file of its own next to its record (<account>.cap, one line: N; no file
// or a line that is no positive number: no cap). The visitor's counts live
// in the visitor's browser, in one first-party cookie of the site, and
// nowhere else: no file is written per visitor, so a page view
// still costs a process start and nothing more. The image program adds one
// to the count of a display it counts; the ad server leaves an account out
// of its pick while the visitor's count has reached its cap. A visitor
// without cookies is capped by nothing.
//
// The cookie's value (before cookie_escape) is the time at which the counts
// lapse, the next local midnight in seconds since 1970, followed by
// "/account/count" for each capped account the visitor saw that day:
//
//   1718056800/Shoes/3/Hats/1
//
// An account name never holds "/", so the list reads back unambiguously.
// The lapse time is written by the image program, which reads the time zone
// anyway for its day log; the ad server then only compares it with the
// clock. docs/endpoints.md says more.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The name of the visitor's cookie.
inline constexpr const char* VISITOR_CAP_COOKIE = "VCAP";
// The longest cookie value (escaped) written: entries of the oldest
// accounts are dropped first to stay below it. Every request of the site
// carries the cookie, so it stays far below what a browser would keep.
constexpr std::size_t VISITOR_CAP_COOKIE_LIMIT = 1500;
// The largest cap the editor takes: six digits.
constexpr std::size_t DISPLAY_CAP_DIGITS = 6;

// The cap a line of a .cap file gives: a positive number of up to
// DISPLAY_CAP_DIGITS digits, else nullopt (no cap).
std::optional<long long> parse_display_cap(std::string_view line);
// The account's cap, from its .cap file (display_cap_file, data_files.h);
// nullopt when it has none. REQUIRES: is_plain_name(account).
std::optional<long long> read_display_cap(const std::string& account);

// What one visitor saw today.
struct VisitorCounts {
  struct Entry {
    std::string account;
    long long count = 0;
  };
  std::time_t lapses_at = 0;  // the counts hold before this second only
  std::vector<Entry> entries;
  // The visitor's count of `account`; 0 when it has none.
  long long count_of(std::string_view account) const;
};

// The counts of a cookie value as sent (escaped). Counts that lapsed by
// `now`, or a value that does not read as counts, give no entries: a
// forged or stale cookie can only lower the visitor's counts, as clearing
// the cookie can.
VisitorCounts parse_visitor_counts(std::string_view cookie, std::time_t now);
// The cookie value (escaped) of `counts`, the oldest entries left out as
// needed to stay within VISITOR_CAP_COOKIE_LIMIT.
std::string encode_visitor_counts(const VisitorCounts& counts);
// The counts with one more display of `account`, which moves to the end
// (newest). Lapsed counts (by `now`) start afresh, lapsing at
// `next_midnight`.
VisitorCounts with_one_more(VisitorCounts counts, const std::string& account, std::time_t now, std::time_t next_midnight);
// The first second of the next local day after `now`.
std::time_t next_local_midnight(std::time_t now);
// The "Set-Cookie:" line (with its line feed) that stores `counts`: HttpOnly,
// SameSite=Lax, living until the counts lapse (at most a day), for the path
// "/": the ad server runs by a server-side include within the request of
// the page, which carries the page's cookies, so the cookie must reach
// every page of the site as well as the programs' own path.
std::string visitor_cap_cookie_line(const VisitorCounts& counts, std::time_t now);

// The counts the request's cookie carries (no entries without one).
VisitorCounts request_visitor_counts(std::time_t now);
// True when the visitor has reached the account's cap. The .cap file is
// read only when the visitor has a count of the account: a visitor without
// the cookie costs nothing.
bool visitor_at_cap(const VisitorCounts& counts, const std::string& account);
