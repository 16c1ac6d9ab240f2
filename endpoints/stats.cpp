// stats.cpp: the advertiser's statistics page.
//
// The STATS button of the accounts table posts USERNAME and PASSWORD (the
// account's password). The right password shows the account's displays,
// clicks and click rate over the statistics period, counted exactly as the
// accounts table counts them, and one month day by day as a table and as
// two bar charts; with CSV in the post, that month day by day as a CSV
// file. Anything else shows a refusal without figures. The only
// file it may write is the account's summary of closed days, which the
// walk brings up to date.
#include "pages.h"
#include "runtime.h"
#include "summary.h"
#include "text_formats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const char* const PAGE_HEADER = "Content-type:  text/html\nCache-Control: no-store\n\n";
const char* const MONTH_NAMES[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
constexpr int FIRST_YEAR = 1997;  // no day before 1997 is ever counted
constexpr int LISTED_YEARS = 30;

struct Month {
  int month = 1, year = FIRST_YEAR;
};

std::string attribute(const std::string& value) { return html_escape(value); }

// A request field read as a whole decimal number within [low, high].
std::optional<int> number_field(const std::string& name, int low, int high) {
  auto text = parse(name);
  if (!text || text->empty() || text->size() > 6) return std::nullopt;
  char* end = nullptr;
  long value = std::strtol(text->c_str(), &end, 10);
  if (*end != '\0' || value < low || value > high) return std::nullopt;
  return static_cast<int>(value);
}

int days_in_month(int month, int year) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// The account's password, cut as the accounts table cuts it; nullopt when
// the file is missing.
std::optional<std::string> account_password(const std::string& account) {
  return read_account_password(settings().LOG_PATH, account);
}

void refuse() {
  log_refused_credential("stats");
  emit("Status: 403 Forbidden\n");
  print_error_page("Statistics not available", "The account name or the password is not correct.");
}

void login_form() {
  std::string page = PAGE_HEADER;
  page += "<html><head><title>Advertiser statistics</title></head><body bgcolor=FFFFFF>\n";
  page += "<h1>Advertiser statistics</h1>\n<form method=post action=\"" + attribute(settings().ABS_ADDRESS) + "stats.exe\">\n";
  page += "<p>Account: <input type=text name=USERNAME size=30></p>\n";
  page += "<p>Password: <input type=password name=PASSWORD size=30></p>\n";
  page += "<p><input type=submit value=\"Show statistics\"></p>\n</form>\n</body></html>\n";
  emit(page);
}

// Displays and clicks of every day of one month, index 0 for day 1.
struct MonthDays {
  std::vector<long long> displays, clicks;
  long long total_displays = 0, total_clicks = 0;
};

MonthDays month_days(const std::string& account, const Month& m) {
  MonthDays out;
  const int days = days_in_month(m.month, m.year);
  out.displays.assign(static_cast<std::size_t>(days), 0);
  out.clicks.assign(static_cast<std::size_t>(days), 0);
  DayWalk walk = backward_day_walk(account, convert_to_string(m.month, 31, m.year), convert_to_string(m.month, 1, m.year));
  for (const auto& d : walk.days) {
    if (d.month != m.month || d.year != m.year || d.day < 1 || d.day > days) continue;
    out.displays[static_cast<std::size_t>(d.day - 1)] += d.displays;
    out.clicks[static_cast<std::size_t>(d.day - 1)] += d.clicks;
  }
  for (auto v : out.displays) out.total_displays += v;
  for (auto v : out.clicks) out.total_clicks += v;
  return out;
}

// A bar chart of one value per day, scaled to its highest day.
std::string bar_chart(const std::string& title, const std::vector<long long>& values, const char* colour) {
  constexpr int bar = 14, gap = 4, left = 10, top = 24, height = 100;
  const long long highest = *std::max_element(values.begin(), values.end());
  const long long scale = std::max<long long>(1, highest);
  const int width = left * 2 + static_cast<int>(values.size()) * (bar + gap);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
                    std::to_string(top + height + 20) + "\" role=\"img\" aria-label=\"" + attribute(title) + "\">\n";
  svg += "<text x=\"" + std::to_string(left) + "\" y=\"16\" font-size=\"13\" font-family=\"sans-serif\">" +
         html_escape(title) + " (highest day: " + std::to_string(highest) + ")</text>\n";
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int x = left + static_cast<int>(i) * (bar + gap);
    const int h = static_cast<int>(values[i] * height / scale);
    svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(top + height - h) + "\" width=\"" +
           std::to_string(bar) + "\" height=\"" + std::to_string(h) + "\" fill=\"" + colour + "\"><title>Day " +
           std::to_string(i + 1) + ": " + std::to_string(values[i]) + "</title></rect>\n";
    const int day = static_cast<int>(i) + 1;
    if (day == 1 || day % 5 == 0) {
      svg += "<text x=\"" + std::to_string(x + bar / 2) + "\" y=\"" + std::to_string(top + height + 14) +
             "\" font-size=\"10\" font-family=\"sans-serif\" text-anchor=\"middle\">" + std::to_string(day) + "</text>\n";
    }
  }
  svg += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + std::to_string(top + height) + "\" x2=\"" +
         std::to_string(width - left) + "\" y2=\"" + std::to_string(top + height) + "\" stroke=\"#444\"/>\n</svg>\n";
  return svg;
}

std::string month_choice(const std::string& account, const std::string& password, const Month& shown,
                         const StatisticsPeriod& period, int this_year) {
  int first_year = std::clamp(calculate_year(period.first_day), FIRST_YEAR, this_year);
  first_year = std::max(first_year, this_year - LISTED_YEARS);
  first_year = std::min(first_year, shown.year);
  const int last_year = std::max(this_year, shown.year);
  std::string form = "<form method=post action=\"" + attribute(settings().ABS_ADDRESS) + "stats.exe\">\n";
  form += "<input type=hidden name=USERNAME value=\"" + attribute(account) + "\">\n";
  form += "<input type=hidden name=PASSWORD value=\"" + attribute(password) + "\">\n";
  form += "Month: <select name=MONTH>\n";
  for (int m = 1; m <= 12; ++m) {
    form += "<option value=\"" + std::to_string(m) + "\"" + (m == shown.month ? " selected" : "") + ">" +
            MONTH_NAMES[m - 1] + "</option>\n";
  }
  form += "</select>\n<select name=YEAR>\n";
  for (int y = first_year; y <= last_year; ++y) {
    form += "<option value=\"" + std::to_string(y) + "\"" + (y == shown.year ? " selected" : "") + ">" +
            std::to_string(y) + "</option>\n";
  }
  form += "</select>\n<input type=submit value=\"Show\">\n</form>\n";
  return form;
}

// The months of a request: the report month (MONTH and YEAR, else the
// current one), and the month shown day by day: the one asked for, else the
// period's last.
struct RequestMonths {
  Month current, report, shown;
};

RequestMonths request_months(const StatisticsPeriod& period) {
  const std::tm now = local_now();
  RequestMonths r;
  r.current = Month{now.tm_mon + 1, now.tm_year + 1900};
  const auto month_field = number_field("MONTH", 1, 12);
  const auto year_field = number_field("YEAR", FIRST_YEAR, 9999);
  r.report = Month{month_field.value_or(r.current.month), year_field.value_or(r.current.year)};
  r.shown = r.report;
  if (!month_field && !period.up_to_today) {
    const int m = calculate_month(period.last_day);
    if (m >= 1 && m <= 12) r.shown = Month{m, calculate_year(period.last_day)};
  }
  return r;
}

// The CSV button: a post of the same name, password and month to the page.
std::string csv_button(const std::string& account, const std::string& password, const Month& shown) {
  return "<form method=post action=\"" + attribute(settings().ABS_ADDRESS) + "stats.exe\">" +
         "<input type=hidden name=USERNAME value=\"" + attribute(account) + "\">" +
         "<input type=hidden name=PASSWORD value=\"" + attribute(password) + "\">" +
         "<input type=hidden name=MONTH value=\"" + std::to_string(shown.month) + "\">" +
         "<input type=hidden name=YEAR value=\"" + std::to_string(shown.year) + "\">" +
         "<input type=hidden name=CSV value=\"1\"><input type=submit value=\"CSV\"> (the month day by day, "
         "for a spreadsheet)</form>\n";
}

// The table of the shown month day by day, with its total.
std::string day_table(const MonthDays& days, const Month& shown, const std::string& month_title) {
  std::string table =
      "<table border=1 cellpadding=3>\n<tr><th>Day</th><th>Displays</th><th>Clicks</th><th>Click rate</th></tr>\n";
  for (std::size_t i = 0; i < days.displays.size(); ++i) {
    table += "<tr><td>" + convert_to_string(shown.month, static_cast<int>(i) + 1, shown.year) + "</td><td>" +
             std::to_string(days.displays[i]) + "</td><td>" + std::to_string(days.clicks[i]) + "</td><td>" +
             click_rate_text(days.clicks[i], days.displays[i]) + "</td></tr>\n";
  }
  return table + "<tr><th>" + month_title + "</th><th>" + std::to_string(days.total_displays) + "</th><th>" +
         std::to_string(days.total_clicks) + "</th><th>" + click_rate_text(days.total_clicks, days.total_displays) +
         "</th></tr>\n</table>\n";
}

void statistics_page(const std::string& account, const std::string& password) {
  const StatisticsPeriod period = read_statistics_period();
  const RequestMonths months = request_months(period);
  const Month& report = months.report;
  const Month& shown = months.shown;
  const DayWalk walk = backward_day_walk(account, period.newest_day(report.month, report.year), period.first_day);
  const MonthDays days = month_days(account, shown);
  const std::string month_title = std::string(MONTH_NAMES[shown.month - 1]) + " " + std::to_string(shown.year);

  std::string page = PAGE_HEADER;
  const std::string name = html_escape(account);
  page += "<html><head><title>Statistics of " + name + "</title></head><body bgcolor=FFFFFF>\n";
  page += "<h1>Statistics of " + name + "</h1>\n";
  page += "<p>Statistics period: from " + html_escape(period.first_day) + " to " +
          (period.up_to_today ? "the end of " + std::string(MONTH_NAMES[report.month - 1]) + " " + std::to_string(report.year)
                           : html_escape(period.last_day)) +
          "</p>\n";
  page += "<table border=1 cellpadding=4>\n<tr><th>Displays</th><th>Clicks</th><th>Click rate</th></tr>\n";
  page += "<tr><td>" + std::to_string(walk.displays) + "</td><td>" + std::to_string(walk.clicks) + "</td><td>" +
          click_rate_text(walk.clicks, walk.displays) + "</td></tr>\n</table>\n";

  page += "<h2>" + month_title + "</h2>\n";
  page += month_choice(account, password, shown, period, months.current.year);
  page += "<p>\n" + bar_chart("Displays per day", days.displays, "#3366cc");
  page += bar_chart("Clicks per day", days.clicks, "#dc7912") + "</p>\n";
  page += day_table(days, shown, month_title);
  page += csv_button(account, password, shown) + "</body></html>\n";
  emit(page);
}

// The month of the page day by day as CSV: the same days and figures as
// its table.
void statistics_csv(const std::string& account) {
  const Month shown = request_months(read_statistics_period()).shown;
  const MonthDays days = month_days(account, shown);
  std::string csv = csv_record({"date", "displays", "clicks", "click rate %"});
  for (std::size_t i = 0; i < days.displays.size(); ++i) {
    csv += csv_record({iso_date(shown.month, static_cast<int>(i) + 1, shown.year), std::to_string(days.displays[i]),
                       std::to_string(days.clicks[i]), csv_rate(days.clicks[i], days.displays[i])});
  }
  const std::string file = download_file_name(as_utf8(account)) + "-" + iso_date(shown.month, 1, shown.year).substr(0, 7) + ".csv";
  emit("Content-Type: text/csv; charset=utf-8\nContent-Disposition: attachment; filename=\"" + file +
       "\"\nCache-Control: no-store\n\n" + as_utf8(csv));
}

}  // namespace

int main() {
  get_query();
  load_global_variables();
  // The password travels only in a form body, never in an address that
  // server logs and browser histories keep.
  const std::string account = request_is_post() ? parse_or_empty("USERNAME") : "";
  if (account.empty()) {
    login_form();
    return 0;
  }
  const std::string given = parse_or_empty("PASSWORD");
  const auto stored = is_plain_name(account) ? account_password(account) : std::nullopt;
  // An account without a password is not opened by an empty one.
  if (!stored || stored->empty() || !same_secret(given, *stored)) {
    refuse();
    return 0;
  }
  if (parse("CSV")) statistics_csv(account);
  else statistics_page(account, given);
  return 0;
}
