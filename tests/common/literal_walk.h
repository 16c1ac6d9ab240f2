// literal_walk.h: the backward day walk as written for this system, one
// calendar day at a time, with its oldest day compared by value when it is
// a date: the reference every faster walk must agree with, figure for
// figure and day for day.
#pragma once

#include "data_files.h"
#include "dates.h"
#include "day_walk.h"
#include "logs.h"
#include "settings.h"

#include <optional>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

namespace literal {

inline bool looks_like_date(const std::string& s) {
  std::istringstream in(s);
  std::string field;
  int fields = 0;
  while (fields < 3 && std::getline(in, field, fields < 2 ? '/' : '\0')) {
    auto digit = field.find_first_not_of(" \t\n\v\f\r");
    if (digit == std::string::npos || !std::isdigit(static_cast<unsigned char>(field[digit]))) return false;
    ++fields;
  }
  return fields == 3 && s.find('/', s.find('/') + 1) != std::string::npos;
}

// The counts of the account's log of the day `d`; nullopt when it cannot be
// read (the day has no log).
inline std::optional<LogCounts> day_log_counts(const std::string& d, const std::string& account) {
  LogCounts c;
  if (!count_log_file(day_log_file(data_directory(), d, account), c)) return std::nullopt;
  return c;
}

inline DayWalk literal_walk(const std::string& account, const std::string& newest, const std::string& oldest) {
  DayWalk w;
  w.days.push_back({calculate_month(newest), calculate_day(newest), calculate_year(newest), 0, 0});
  const bool by_value = looks_like_date(oldest);
  bool first = true;
  for (std::string d = newest; calculate_year(d) >= 1997; d = decrement_date(d), first = false) {
    if (by_value && compare_dates(d, oldest) < 0) break;
    bool at_oldest = d == oldest || (by_value && compare_dates(d, oldest) == 0);
    const std::optional<LogCounts> counts = day_log_counts(d, account);
    if (first || counts) {
      const LogCounts c = counts.value_or(LogCounts{});
      if (first) w.days.clear();
      w.days.push_back({calculate_month(d), calculate_day(d), calculate_year(d), c.displays, c.clicks});
      w.displays += c.displays;
      w.clicks += c.clicks;
    }
    if (at_oldest) break;
  }
  return w;
}

// A walk's days in a form that compares and prints.
struct Day {
  int month, day, year;
  long long displays, clicks;
  bool operator==(const Day&) const = default;
};

inline std::vector<Day> days_of(const DayWalk& w) {
  std::vector<Day> out;
  for (const auto& d : w.days) out.push_back({d.month, d.day, d.year, d.displays, d.clicks});
  return out;
}

}  // namespace literal

// gtest prints a vector of days with this.
inline std::ostream& operator<<(std::ostream& os, const literal::Day& d) {
  return os << d.month << "/" << d.day << "/" << d.year << ":" << d.displays << "," << d.clicks;
}
