// accounts_csv.cpp: the main accounts table as a CSV file: one record per
// account with the figures of its row (the same walk and defaults, see
// account_figures), for a spreadsheet. The totals row is left out, so that
// a sum over a column counts every account once.
#include "admin.h"

#include "text_formats.h"
#include "data_files.h"
#include "runtime.h"

namespace {

// A month, day or year of a stored date, or a MONTH or YEAR of the request:
// one to four digits.
bool is_number(std::string_view s) { return is_decimal(s, 4); }

// A stored M/D/YY date as YYYY-MM-DD (the two-digit year rule applied); any
// other text as stored.
std::string iso_or_as_stored(const std::string& date) {
  const auto first = date.find('/');
  const auto second = first == std::string::npos ? first : date.find('/', first + 1);
  if (second == std::string::npos) return date;
  if (!is_number(date.substr(0, first)) || !is_number(date.substr(first + 1, second - first - 1)) ||
      !is_number(date.substr(second + 1))) {
    return date;
  }
  const int month = calculate_month(date), day = calculate_day(date);
  if (month < 1 || month > 12 || day < 1 || day > 31) return date;
  return iso_date(month, day, calculate_year(date));
}

}  // namespace

std::string accounts_csv_query() {
  std::string query = "?ACTION=csv";
  for (const char* field : {"MONTH", "YEAR"}) {
    if (auto value = parse(field); value && is_number(*value)) query += std::string("&") + field + "=" + *value;
  }
  return query;
}

void accounts_csv() {
  std::string csv = csv_record({"account", "displays", "max displays", "clicks", "max clicks", "click rate %", "start", "end"});
  for (const auto& f : account_figures(read_lines(account_list_file(data_directory())), read_statistics_period())) {
    csv += csv_record({f.name, std::to_string(f.displays), f.max_displays, std::to_string(f.clicks), f.max_clicks,
                       csv_rate(f.clicks, f.displays), iso_or_as_stored(f.start), iso_or_as_stored(f.end)});
  }
  const std::tm now = local_now();
  const std::string file = "accounts-" + iso_date(now.tm_mon + 1, now.tm_mday, now.tm_year + 1900) + ".csv";
  emit("Content-Type: text/csv; charset=utf-8\n" + PAGE_POLICY + "Content-Disposition: attachment; filename=\"" + file +
       "\"\n\n" + as_utf8(csv));
}
