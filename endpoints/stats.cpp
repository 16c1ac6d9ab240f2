// stats.cpp: the advertiser's statistics page.
//
// An advertiser posts USERNAME and PASSWORD (the account's password); the
// STATS button of the accounts table posts USERNAME alone, with the
// administrator's session (the cookie, or VERIFY in the cookieless mode).
// The right password, or a session that counts, shows the account's
// displays, clicks and click rate over the statistics period, counted
// exactly as the accounts table counts them, and one month day by day as a
// table and as two bar charts; with CSV in the post, that month day by day
// as a CSV file. Anything else shows a refusal without figures. The only
// file it may write is the account's summary of closed days, which the
// walk brings up to date. Its answers are kept out of caches and frames.
#include "page_frame.h"
#include "pages.h"
#include "runtime.h"
#include "summary.h"
#include "text_formats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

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

std::string hidden(const char* name, const std::string& value) {
  return std::string("<input type=hidden name=") + name + " value=\"" + attribute(value) + "\">";
}

// How the request shows who it is: the account's password, or (password
// absent) the administrator's session.
struct Viewer {
  std::optional<std::string> password;
  // The hidden fields that carry the viewer on in the page's forms.
  std::string fields() const { return password ? hidden("PASSWORD", *password) : verify_hidden(); }
};

// A wrong password is a guess; a refused session was logged by its check.
void refuse(const Viewer& viewer) {
  if (viewer.password) log_refused_credential("stats");
  emit("Status: 403 Forbidden\n");
  print_error_page("Statistics not available", "The account name or the password is not correct.");
}

void login_form() {
  std::string page = HTML_HEADER;
  page += document_start("Advertiser statistics") + "<main>\n";
  page += "<h1>Advertiser statistics</h1>\n<form method=post action=\"" + attribute(settings().ABS_ADDRESS) + "stats.exe\">\n";
  page += "<p><label for=\"f-USERNAME\">Account:</label> <input type=text id=\"f-USERNAME\" name=USERNAME "
          "size=\"30\" autocomplete=\"username\"></p>\n";
  page += "<p><label for=\"f-PASSWORD\">Password:</label> <input type=password name=PASSWORD id=\"f-PASSWORD\" "
          "size=\"30\" autocomplete=\"current-password\"></p>\n";
  page += "<p><input type=submit value=\"Show statistics\"></p>\n</form>\n</main>\n" + document_end();
  emit(page);
}

// One day of the shown days.
struct ShownDay {
  int month = 0, day = 0, year = 0;
  bool to_come = false;  // after today: nothing counted yet, shown empty
  long long displays = 0, clicks = 0;
};

// The shown days, from `first` to `last` (real calendar days), with their
// displays and clicks.
struct ShownDays {
  std::vector<ShownDay> days;
  long long total_displays = 0, total_clicks = 0;
  std::string title;  // "March 2027", or "3/1/27 to 3/20/27"
};

long day_number(int month, int day, int year) { return year * 10000L + month * 100L + day; }

ShownDays shown_days(const std::string& account, const Month& from_month, int from_day, const Month& to_month,
                     int to_day) {
  ShownDays out;
  const std::tm now = local_now();
  const long today = day_number(now.tm_mon + 1, now.tm_mday, now.tm_year + 1900);
  Month m = from_month;
  int d = from_day;
  while (day_number(m.month, d, m.year) <= day_number(to_month.month, to_day, to_month.year)) {
    ShownDay day{m.month, d, m.year, day_number(m.month, d, m.year) > today, 0, 0};
    out.days.push_back(day);
    if (++d > days_in_month(m.month, m.year)) {
      d = 1;
      if (++m.month > 12) {
        m.month = 1;
        ++m.year;
      }
    }
  }
  DayWalk walk = backward_day_walk(account, convert_to_string(to_month.month, to_day, to_month.year),
                                   convert_to_string(from_month.month, from_day, from_month.year));
  for (const auto& w : walk.days) {
    for (auto& day : out.days) {
      if (day.month == w.month && day.day == w.day && day.year == w.year) {
        day.displays += w.displays;
        day.clicks += w.clicks;
      }
    }
  }
  for (const auto& day : out.days) {
    out.total_displays += day.displays;
    out.total_clicks += day.clicks;
  }
  return out;
}

// A step of the chart's scale: 1, 2 or 5 times a power of ten, so that the
// highest day needs at most four steps.
long long scale_step(long long highest) {
  long long step = 1;
  while (true) {
    for (long long f : {1, 2, 5}) {
      if (step * f * 4 >= highest) return step * f;
    }
    step *= 10;
  }
}

// A bar chart of one value per day with its scale; days to come have no
// bar.
std::string bar_chart(const std::string& title, const ShownDays& shown, bool clicks, const char* colour) {
  constexpr int left = 56, top = 28, height = 160, gap = 2;
  const int n = static_cast<int>(shown.days.size());
  const int bar = n > 40 ? 6 : 14;
  long long highest = 0;
  for (const auto& d : shown.days) highest = std::max(highest, clicks ? d.clicks : d.displays);
  const long long step = scale_step(std::max<long long>(1, highest));
  const long long top_value = step * ((std::max<long long>(1, highest) + step - 1) / step);
  const int width = left + 16 + n * (bar + gap);
  std::string svg = "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                    "\" height=\"" + std::to_string(top + height + 40) + "\" viewBox=\"0 0 " + std::to_string(width) +
                    " " + std::to_string(top + height + 40) + "\" role=\"img\" aria-label=\"" + attribute(title) +
                    ", highest day " + std::to_string(highest) + "\">\n";
  svg += "<text x=\"0\" y=\"16\" font-size=\"15\" font-weight=\"bold\">" + html_escape(title) + " (highest day: " +
         std::to_string(highest) + ")</text>\n";
  for (long long v = 0; v <= top_value; v += step) {
    const int y = top + height - static_cast<int>(v * height / top_value);
    svg += "<line x1=\"" + std::to_string(left - 4) + "\" y1=\"" + std::to_string(y) + "\" x2=\"" +
           std::to_string(width - 8) + "\" y2=\"" + std::to_string(y) + "\" stroke=\"#bbb\"/>\n";
    svg += "<text x=\"" + std::to_string(left - 8) + "\" y=\"" + std::to_string(y + 5) +
           "\" font-size=\"13\" text-anchor=\"end\">" + std::to_string(v) + "</text>\n";
  }
  for (int i = 0; i < n; ++i) {
    const ShownDay& d = shown.days[static_cast<std::size_t>(i)];
    const int x = left + i * (bar + gap);
    const long long value = clicks ? d.clicks : d.displays;
    if (!d.to_come) {
      const int h = static_cast<int>(value * height / top_value);
      svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(top + height - h) + "\" width=\"" +
             std::to_string(bar) + "\" height=\"" + std::to_string(h) + "\" fill=\"" + colour + "\"><title>Day " + std::to_string(d.day) + ": " +
             std::to_string(value) + "</title></rect>\n";
    }
    if (d.day == 1 || d.day % 5 == 0) {
      svg += "<text x=\"" + std::to_string(x + bar / 2) + "\" y=\"" + std::to_string(top + height + 18) +
             "\" font-size=\"13\" text-anchor=\"middle\">" + std::to_string(d.day) + "</text>\n";
    }
  }
  svg += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + std::to_string(top + height) + "\" x2=\"" +
         std::to_string(width - 8) + "\" y2=\"" + std::to_string(top + height) + "\" stroke=\"#444\"/>\n";
  svg += "<text x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(top + height + 36) +
         "\" font-size=\"13\">day of the month" + std::string(shown.days.empty() || !shown.days.back().to_come ? "" : "; days to come are left empty") +
         "</text>\n</svg>\n";
  return svg;
}

std::string month_choice(const std::string& account, const Viewer& viewer, const Month& shown,
                         const StatisticsPeriod& period, int this_year) {
  int first_year = std::clamp(calculate_year(period.first_day), FIRST_YEAR, this_year);
  first_year = std::max(first_year, this_year - LISTED_YEARS);
  first_year = std::min(first_year, shown.year);
  const int last_year = std::max(this_year, shown.year);
  std::string form = "<form method=post action=\"" + attribute(settings().ABS_ADDRESS) + "stats.exe\" class=\"buttons\">\n";
  form += hidden("USERNAME", account) + "\n" + viewer.fields() + "\n";
  form += "<label for=\"f-MONTH\">Month:</label> <select id=\"f-MONTH\" name=MONTH>\n";
  for (int m = 1; m <= 12; ++m) {
    form += "<option value=\"" + std::to_string(m) + "\"" + (m == shown.month ? " selected" : "") + ">" +
            MONTH_NAMES[m - 1] + "</option>\n";
  }
  form += "</select>\n<select name=YEAR aria-label=\"Year\">\n";
  for (int y = first_year; y <= last_year; ++y) {
    form += "<option value=\"" + std::to_string(y) + "\"" + (y == shown.year ? " selected" : "") + ">" +
            std::to_string(y) + "</option>\n";
  }
  form += "</select>\n<input type=submit value=\"Show\">\n</form>\n";
  return form;
}

// A day of the period chooser (FROM, TO: YYYY-MM-DD).
struct PickedDay {
  Month month;
  int day = 0;
};

std::optional<PickedDay> picked_day(const char* field) {
  const std::string text = parse_or_empty(field);
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  if (!is_decimal(text.substr(0, 4), 4) || !is_decimal(text.substr(5, 2), 2) || !is_decimal(text.substr(8, 2), 2)) {
    return std::nullopt;
  }
  const int y = std::atoi(text.substr(0, 4).c_str()), m = std::atoi(text.substr(5, 2).c_str()),
            d = std::atoi(text.substr(8, 2).c_str());
  if (y < FIRST_YEAR || y > 9999 || m < 1 || m > 12 || d < 1 || d > days_in_month(m, y)) return std::nullopt;
  return PickedDay{Month{m, y}, d};
}

// The longest period the chooser shows day by day.
constexpr long MAX_PERIOD_DAYS = 366;

// The period of FROM and TO when both are days, TO not before FROM and the
// two at most MAX_PERIOD_DAYS apart; else nullopt.
std::optional<std::pair<PickedDay, PickedDay>> picked_period() {
  auto from = picked_day("FROM"), to = picked_day("TO");
  if (!from || !to) return std::nullopt;
  const long a = day_number(from->month.month, from->day, from->month.year);
  const long b = day_number(to->month.month, to->day, to->month.year);
  if (b < a) return std::nullopt;
  // Days between them, roughly (366 days never exceed a year and a day).
  if ((to->month.year - from->month.year) * 372 + (to->month.month - from->month.month) * 31 + (to->day - from->day) >
      MAX_PERIOD_DAYS + 6) {
    return std::nullopt;
  }
  return std::pair{*from, *to};
}

std::string iso_of(const PickedDay& d) { return iso_date(d.month.month, d.day, d.month.year); }

std::string period_choice(const std::string& account, const Viewer& viewer,
                          const std::optional<std::pair<PickedDay, PickedDay>>& picked, const Month& shown) {
  const std::string from = picked ? iso_of(picked->first) : iso_date(shown.month, 1, shown.year);
  const std::string to = picked ? iso_of(picked->second)
                                : iso_date(shown.month, days_in_month(shown.month, shown.year), shown.year);
  std::string form = "<form method=post action=\"" + attribute(settings().ABS_ADDRESS) + "stats.exe\" class=\"buttons\">\n";
  form += hidden("USERNAME", account) + "\n" + viewer.fields() + "\n";
  form += "<label for=\"f-FROM\">From:</label> <input type=\"date\" id=\"f-FROM\" name=FROM value=\"" + from +
          "\"> <label for=\"f-TO\">to:</label> <input type=\"date\" id=\"f-TO\" name=TO value=\"" + to +
          "\"> <input type=submit value=\"Show the period\">";
  form += "<span class=\"hint\">(up to " + std::to_string(MAX_PERIOD_DAYS) + " days)</span>\n</form>\n";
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

// The days a request shows: the chosen period, else the shown month.
ShownDays requested_days(const std::string& account, const Month& shown) {
  if (auto picked = picked_period()) {
    ShownDays days = shown_days(account, picked->first.month, picked->first.day, picked->second.month, picked->second.day);
    days.title = convert_to_string(picked->first.month.month, picked->first.day, picked->first.month.year) + " to " +
                 convert_to_string(picked->second.month.month, picked->second.day, picked->second.month.year);
    return days;
  }
  ShownDays days = shown_days(account, shown, 1, shown, days_in_month(shown.month, shown.year));
  days.title = std::string(MONTH_NAMES[shown.month - 1]) + " " + std::to_string(shown.year);
  return days;
}

// The CSV button: a post of the same name, viewer and days to the page.
std::string csv_button(const std::string& account, const Viewer& viewer, const Month& shown) {
  std::string form = "<form method=post action=\"" + attribute(settings().ABS_ADDRESS) + "stats.exe\">" +
                     hidden("USERNAME", account) + viewer.fields() +
                     hidden("MONTH", std::to_string(shown.month)) + hidden("YEAR", std::to_string(shown.year));
  if (auto picked = picked_period()) form += hidden("FROM", iso_of(picked->first)) + hidden("TO", iso_of(picked->second));
  return form + hidden("CSV", "1") + "<input type=submit value=\"CSV\"> (the days shown, for a spreadsheet)</form>\n";
}

std::string figure(const ShownDay& d, long long value) { return d.to_come ? "" : std::to_string(value); }

// The table of the shown days, with their total; days to come are empty.
std::string day_table(const ShownDays& shown) {
  std::string table = "<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-label=\"Days\"><table class=\"grid\">\n<caption>" + html_escape(shown.title) +
                      " day by day</caption>\n<tr><th>Day</th><th>Displays</th><th>Clicks</th><th>Click rate</th></tr>\n";
  for (const auto& d : shown.days) {
    table += "<tr><td>" +
             convert_to_string(d.month, d.day, d.year) + "</td><td>" + figure(d, d.displays) + "</td><td>" +
             figure(d, d.clicks) + "</td><td>" + (d.to_come ? "" : click_rate_text(d.clicks, d.displays)) +
             "</td></tr>\n";
  }
  return table + "<tr><th scope=\"row\">" + html_escape(shown.title) + "</th><th>" +
         std::to_string(shown.total_displays) + "</th><th>" + std::to_string(shown.total_clicks) + "</th><th>" +
         click_rate_text(shown.total_clicks, shown.total_displays) + "</th></tr>\n</table></div>\n";
}

void statistics_page(const std::string& account, const Viewer& viewer) {
  const StatisticsPeriod period = read_statistics_period();
  const RequestMonths months = request_months(period);
  const Month& report = months.report;
  const Month& shown = months.shown;
  const DayWalk walk = backward_day_walk(account, period.newest_day(report.month, report.year), period.first_day);
  const ShownDays days = requested_days(account, shown);

  std::string page = HTML_HEADER;
  const std::string name = html_escape(account);
  page += document_start("Statistics of " + account) + "<main>\n";
  page += "<h1>Statistics of " + name + "</h1>\n";
  page += "<p>Statistics period: from " + html_escape(period.first_day) + " to " +
          (period.up_to_today ? "the end of " + std::string(MONTH_NAMES[report.month - 1]) + " " + std::to_string(report.year)
                           : html_escape(period.last_day)) +
          "</p>\n";
  page += "<table class=\"grid\">\n<tr><th>Displays</th><th>Clicks</th><th>Click rate</th></tr>\n";
  page += "<tr><td>" + std::to_string(walk.displays) + "</td><td>" + std::to_string(walk.clicks) + "</td><td>" +
          click_rate_text(walk.clicks, walk.displays) + "</td></tr>\n</table>\n";

  page += "<h2>" + html_escape(days.title) + "</h2>\n";
  page += month_choice(account, viewer, shown, period, months.current.year);
  page += period_choice(account, viewer, picked_period(), shown);
  page += "<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-label=\"Charts\">\n" + bar_chart("Displays per day", days, false, "#2a56a8");
  page += bar_chart("Clicks per day", days, true, "#a34d00") + "</div>\n";
  page += day_table(days);
  page += csv_button(account, viewer, shown) + "</main>\n" + document_end();
  emit(page);
}

// The shown days as CSV: the same days and figures as the page's table,
// days to come empty.
void statistics_csv(const std::string& account) {
  const Month shown = request_months(read_statistics_period()).shown;
  const ShownDays days = requested_days(account, shown);
  std::string csv = csv_record({"date", "displays", "clicks", "click rate %"});
  for (const auto& d : days.days) {
    csv += csv_record({iso_date(d.month, d.day, d.year), figure(d, d.displays), figure(d, d.clicks),
                       d.to_come ? "" : csv_rate(d.clicks, d.displays)});
  }
  std::string span = iso_date(shown.month, 1, shown.year).substr(0, 7);
  if (auto picked = picked_period()) span = iso_of(picked->first) + "_" + iso_of(picked->second);
  const std::string file = download_file_name(as_utf8(account)) + "-" + span + ".csv";
  emit("Content-Type: text/csv; charset=utf-8\n" + PAGE_POLICY + "Content-Disposition: attachment; filename=\"" +
       file + "\"\n\n" + as_utf8(csv));
}

}  // namespace

int main() {
  begin_admin_program("stats");
  get_query();
  load_global_variables();
  // The password travels only in a form body, never in an address that
  // server logs and browser histories keep.
  const std::string account = request_is_post() ? parse_or_empty("USERNAME") : "";
  if (account.empty()) {
    login_form();
    return 0;
  }
  const Viewer viewer{parse("PASSWORD")};
  bool admitted = false;
  if (viewer.password) {
    const auto stored = is_plain_name(account) ? account_password(account) : std::nullopt;
    // An account without a password is not opened by an empty one.
    admitted = stored && !stored->empty() && same_secret(*viewer.password, *stored);
  } else {
    admitted = check_cookie() == AUTHORISED && is_plain_name(account);
  }
  if (!admitted) {
    refuse(viewer);
    return 0;
  }
  if (parse("CSV")) {
    statistics_csv(account);
    return 0;
  }
  // The page is collected whole, so that it declares the character set of
  // its bytes (page_frame.h).
  begin_page_capture();
  statistics_page(account, viewer);
  end_page_capture();
  return 0;
}
