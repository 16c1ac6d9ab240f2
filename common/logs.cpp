// logs.cpp: day logs and lifetime logs of tally letters.
// (First version: straightforward; the walk is refined with its tests.)
#include "common.h"

#include <fcntl.h>
#include <unistd.h>

LogCounts count_log_text(std::string_view text) {
  LogCounts c;
  for (char ch : text) {
    switch (ch) {
      case 'B': c.displays += 1; break;
      case 'T': c.displays += 10; break;
      case 'H': c.displays += 100; break;
      case 'K': c.displays += 1000; break;
      case 'M': c.displays += 10000; break;
      case 'C': c.clicks += 1; break;
      case 't': c.clicks += 10; break;
      case 'h': c.clicks += 100; break;
      case 'k': c.clicks += 1000; break;
      case 'm': c.clicks += 10000; break;
      default: break;
    }
  }
  return c;
}

std::string compact_log_text(const LogCounts& counts) {
  static const struct {
    long long value;
    char display, click;
  } units[] = {{10000, 'M', 'm'}, {1000, 'K', 'k'}, {100, 'H', 'h'}, {10, 'T', 't'}, {1, 'B', 'C'}};
  std::string out;
  long long d = counts.displays, c = counts.clicks;
  for (const auto& u : units) {
    out.append(static_cast<std::size_t>(d / u.value), u.display);
    d %= u.value;
  }
  for (const auto& u : units) {
    out.append(static_cast<std::size_t>(c / u.value), u.click);
    c %= u.value;
  }
  return out;
}

std::string day_log_name(const std::string& date_str, const std::string& USERNAME) {
  std::string name = USERNAME;
  remove_ret(name);
  return LOG_PATH + date_filename(date_str) + name + ".dly";
}

namespace {

void append_tally(const std::string& filename, char letter) {
  int locked = add_lock(filename);
  int fd = ::open(filename.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ssize_t n = ::write(fd, &letter, 1);
    (void)n;
    ::close(fd);
  }
  if (locked) remove_lock(filename);
}

}  // namespace

int record_display(const std::string& ad_name) {
  std::string filename = day_log_name(get_date(), ad_name);
  append_tally(filename, 'B');
  if (random_below(1000) == 20) compress_daily_log(filename);
  return 1;
}

int record_click(const std::string& ad_name) {
  append_tally(day_log_name(get_date(), ad_name), 'C');
  return 1;
}

int compress_daily_log(const std::string& filename) {
  replace_file_atomically(filename, [](const std::optional<std::string>& current) -> std::optional<std::string> {
    if (!current) return std::nullopt;
    return compact_log_text(count_log_text(*current));
  });
  return 1;
}

int compress_logs(const std::string& AD) {
  std::string name = AD;
  remove_ret(name);
  std::string filename = LOG_PATH + name + ".log";
  int r = replace_file_atomically(filename, [](const std::optional<std::string>& current) -> std::optional<std::string> {
    if (!current) return std::nullopt;
    return compact_log_text(count_log_text(*current));
  });
  return r == 1 ? 1 : (::access(filename.c_str(), R_OK) == 0 ? 1 : 0);
}

int check_if_exists(const std::string& date_str, const std::string& USERNAME) {
  return ::access(day_log_name(date_str, USERNAME).c_str(), R_OK) == 0 ? 1 : 0;
}

int tabulate_daily_table(int month, int day, int year, const std::string& USERNAME,
                         std::vector<long long>& display_arr, std::vector<long long>& click_arr, int i) {
  auto text = read_whole_file(day_log_name(convert_to_string(month, day, year), USERNAME));
  if (!text) return 1;
  auto c = count_log_text(*text);
  if (static_cast<std::size_t>(i) >= display_arr.size()) display_arr.resize(static_cast<std::size_t>(i) + 1);
  if (static_cast<std::size_t>(i) >= click_arr.size()) click_arr.resize(static_cast<std::size_t>(i) + 1);
  display_arr[static_cast<std::size_t>(i)] = c.displays;
  click_arr[static_cast<std::size_t>(i)] = c.clicks;
  return 1;
}

DayWalk backward_day_walk(const std::string& account, const std::string& newest, const std::string& oldest) {
  // Literal day-by-day walk, stopping by value at the oldest day.
  DayWalk walk;
  std::string d = convert_to_string(calculate_month(newest), calculate_day(newest), calculate_year(newest));
  bool first = true;
  while (calculate_year(d) >= 1997) {
    bool at_oldest = d == oldest || compare_dates(d, oldest) <= 0;
    auto text = read_whole_file(day_log_name(d, account));
    if (first || text) {
      DayTotals t{calculate_month(d), calculate_day(d), calculate_year(d), 0, 0};
      if (text) {
        auto c = count_log_text(*text);
        t.displays = c.displays;
        t.clicks = c.clicks;
      }
      walk.displays += t.displays;
      walk.clicks += t.clicks;
      walk.days.push_back(t);
    }
    first = false;
    if (at_oldest) break;
    d = decrement_date(d);
  }
  return walk;
}
