// dates.h: date strings month/day/two-digit-year and the day prefix of the
// day log names.
//
// Two forms are written: today's date string with a two-digit day (1/05/03)
// and the canonical form without leading zeros (1/5/03). The readers treat
// both alike; a two-digit year y means 2000 + y below 96 and 1900 + y
// otherwise.
#pragma once

#include <string>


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
// calculate_month, calculate_day and calculate_year of `date`, read at once.
CalendarDay date_fields(const std::string& date);
// The schedule a new account gets unless told otherwise: from today to the
// same day a year on (the 28th of February for a 29th). The new-account
// form offers it and setup gives it to the sample account.
struct AccountSchedule {
  CalendarDay start, end;
};
AccountSchedule new_account_schedule();
