// dates_fuzz: the date readers, the day prefix and decrement_date over
// arbitrary text.
//
// Input: two texts split at the first NUL byte, read as two dates.
#include "fuzz_support.h"

namespace {

// A day the 31-day calendar knows, in the years that two digits can name.
bool in_calendar(int month, int day, int year) {
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && year >= 1996 && year <= 2095;
}

void check_readers(const std::string& date) {
  int month = calculate_month(date), day = calculate_day(date), year = calculate_year(date);
  std::string prefix = date_filename(date);
  FUZZ_CHECK(!prefix.empty() && prefix.back() == '_');
  FUZZ_CHECK(prefix.find('/') == std::string::npos);
  FUZZ_CHECK(compare_dates(date, date) == 0);
  if (!in_calendar(month, day, year)) return;
  // A real day reads back from its canonical form, and both forms name the
  // same day log.
  std::string canonical = convert_to_string(month, day, year);
  FUZZ_CHECK(calculate_month(canonical) == month);
  FUZZ_CHECK(calculate_day(canonical) == day);
  FUZZ_CHECK(calculate_year(canonical) == year);
  FUZZ_CHECK(date_filename(canonical) == prefix);
  FUZZ_CHECK(compare_dates(canonical, date) == 0);
}

// Every walk over past days stops at the first day before 1997: each step
// must move strictly back by value, and a real day must stay a real day.
// Strict steps over the finite range of values that the readers can give
// mean every walk ends; the first steps of each input are followed here.
void check_walk(const std::string& start) {
  std::string day = start;
  for (int step = 0; step < 4 && calculate_year(day) >= 1997; ++step) {
    std::string before = decrement_date(day);
    FUZZ_CHECK(compare_dates(before, day) < 0);
    bool was_real = in_calendar(calculate_month(day), calculate_day(day), calculate_year(day));
    if (was_real) {
      FUZZ_CHECK(in_calendar(calculate_month(before), calculate_day(before), calculate_year(before)));
      FUZZ_CHECK(before == convert_to_string(calculate_month(before), calculate_day(before), calculate_year(before)));
    }
    day = before;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz::split_input(data, size, 2);
  for (const auto& date : parts) {
    check_readers(date);
    check_walk(date);
  }
  int ab = compare_dates(parts[0], parts[1]), ba = compare_dates(parts[1], parts[0]);
  FUZZ_CHECK((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0));
  return 0;
}
