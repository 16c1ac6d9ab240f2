// settings.cpp: global.dat, java.dat and date_str.dat (settings.h).
#include "settings.h"

#include "data_files.h"
#include "dates.h"
#include "file_lines.h"
#include "request.h"

#include <cstdlib>
#include <sys/stat.h>

namespace {

Settings& process_settings() {
  static Settings value;
  return value;
}

}  // namespace

namespace {

// Sets the nine settings of `s` (and cookie and cookie_auth) from the
// lines of global.dat, taken out of `file`.
void read_global_lines(Settings& s, std::vector<std::string>& file) {
  struct Line {
    std::string Settings::*target;
    std::size_t limit;
  };
  // A line longer than its setting's capacity is cut; the rest of the line
  // is dropped, so the nine lines keep their order.
  static constexpr Line lines[] = {
      {&Settings::LOG_PATH, SETTING_CAPACITY},
      {&Settings::GRAPH_IMAGE, SETTING_CAPACITY},
      {&Settings::QUENBY_LOGO, SETTING_CAPACITY},
      {&Settings::COOKIE_DEFINED_SERVER, NAME_CAPACITY},
      {&Settings::REDIRECT_VIRTUAL_URL_PATH, NAME_CAPACITY},
      {&Settings::ABS_BANNER, SETTING_CAPACITY},
      {&Settings::ABS_ADDRESS, SETTING_CAPACITY},
      {&Settings::COOKIE_INT, 8},
      {&Settings::ZEPRA_HEADER, 399},
  };
  for (std::size_t number = 0; number < std::size(lines); ++number) {
    // A missing line leaves its setting empty.
    std::string& target = s.*lines[number].target;
    if (number < file.size()) target = std::move(file[number]);
    else target.clear();
    cut_to(target, lines[number].limit);
  }
  s.cookie = static_cast<int>(std::strtol(s.COOKIE_INT.c_str(), nullptr, 10));
  const std::string& c = s.COOKIE_DEFINED_SERVER;
  s.cookie_auth = (c.size() >= 4 && c[0] == 'n' && c[1] == 'o' && c[3] == 'c') ? 0 : 1;
}

}  // namespace

Settings parse_global_settings(std::vector<std::string> lines) {
  Settings s;
  read_global_lines(s, lines);
  return s;
}

std::string global_settings_text(const Settings& s) {
  std::string text;
  for (const std::string* line : {&s.LOG_PATH, &s.GRAPH_IMAGE, &s.QUENBY_LOGO, &s.COOKIE_DEFINED_SERVER,
                                  &s.REDIRECT_VIRTUAL_URL_PATH, &s.ABS_BANNER, &s.ABS_ADDRESS, &s.COOKIE_INT,
                                  &s.ZEPRA_HEADER}) {
    text += *line;
    text += '\n';
  }
  return text;
}

const Settings& settings() { return process_settings(); }

void use_settings(const Settings& s) { process_settings() = s; }

const std::string& data_directory() { return process_settings().LOG_PATH; }

int load_global_variables() {
  Settings& current = process_settings();
  // read_lines rather than a stream: a file stream sets up the C++ locale,
  // which costs the ad server more than its whole selection.
  auto file = read_lines(global_settings_file());
  if (!file) {
    const int javascript = current.javascript;
    current = Settings{};
    current.javascript = javascript;
    return 0;
  }
  // Every setting is set from the file: the value loaded before leaves
  // nothing behind.
  read_global_lines(current, *file);
  return 1;
}

namespace {

// What global.dat was when the settings in use were read from it.
struct LoadedFrom {
  bool loaded = false;
  int result = 0;
  struct stat st {};
};

bool same_file_state(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

int load_global_variables_when_changed() {
  static LoadedFrom last;
  struct stat now {};
  const bool there = ::stat(global_settings_file().c_str(), &now) == 0;
  if (last.loaded && there && last.result == 1 && same_file_state(now, last.st)) return 1;
  last.result = load_global_variables();
  last.loaded = true;
  last.st = now;
  // Read while it was being replaced, or missing: look again next time.
  if (!there) last.result = 0;
  return last.result;
}

int load_javascript() {
  std::string line = get_from_file(javascript_option_file(settings().LOG_PATH), 1);
  if (!line.empty()) {
    if (line[0] == 'D' || line[0] == 'd') process_settings().javascript = 0;
    else if (line[0] == 'E' || line[0] == 'e') process_settings().javascript = 1;
  }
  return 1;
}

std::string javascript_option_text(bool on) { return on ? "Enabled\n" : "Disabled\n"; }

bool date_str_means_none(std::string_view line) {
  return means_none(line);
}

StatisticsPeriod read_statistics_period() {
  const auto lines = read_lines(statistics_period_file(settings().LOG_PATH));
  StatisticsPeriod period;
  period.first_day = nth_line(lines, 1, PERIOD_DAY_CAPACITY);
  period.last_day = nth_line(lines, 2, PERIOD_DAY_CAPACITY);
  period.up_to_today = date_str_means_none(period.last_day);
  return period;
}

std::string statistics_period_text(const std::string& first_day, const std::string& last_day) {
  return first_day + "\n" + last_day + "\n";
}

std::string StatisticsPeriod::newest_day(int report_month, int report_year) const {
  return up_to_today ? convert_to_string(report_month, 31, report_year) : last_day;
}

std::string get_ABS_ADDRESS() {
  std::string address = settings().ABS_ADDRESS;
  return remove_ret(address);
}
