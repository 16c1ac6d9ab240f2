// account_rows.cpp: the account rows of the main table. Each account of
// quenby.dat is totalled over the statistics period with the shared backward
// day walk (its closed days from the account's summary, which the first
// table of a day brings up to date) and shown with its limits, its dates and
// its three buttons.
#include "admin.h"

#include "data_files.h"
#include "runtime.h"
#include "summary.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The month whose day 31 ends a period that runs up to today (see
// account_figures).
struct ReportMonth {
  int month = 0, year = 0;
};

ReportMonth report_month() {
  auto decimal = [](const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); };
  const std::tm now = local_now();
  ReportMonth report{now.tm_mon + 1, now.tm_year + 1900};
  if (auto m = parse("MONTH")) report.month = decimal(*m);
  if (auto y = parse("YEAR")) report.year = decimal(*y);
  return report;
}

// A display or click limit as the table shows it.
std::string limit_text(const std::string& line) {
  if (line == "ERROR") return "1000000";
  if (is_blank(line)) return "N/A";
  return line;
}

std::string count_cell(long long n) { return "<td><font size=2>" + std::to_string(n) + "</font></td>"; }

std::string rate_cell(long long clicks, long long displays) {
  return "<td align=center><font size=2>" + click_rate_text(clicks, displays) + "</font></td>";
}

// EDIT or VIEW: a pop-up button with scripting on, else a form posting to
// halvik in the same window.
std::string account_button(const std::string& action, const std::string& name, const char* function,
                           const char* window, const char* form_name) {
  if (settings().javascript) {
    return "<td><form><input type=button value=\"" + action + "\" onClick=\"" + function + "('" + window + "', '" +
           halvik_url("?ACTION=" + action + "&USERNAME=" + form_encode(name)) + "')\"></form></td>";
  }
  return std::string("<td><form") + form_name + " method=post action=\"" + html_escape(program_url("halvik")) + "\">" +
         verify_hidden() + hidden_field("ACTION", action) + hidden_field("USERNAME", name) +
         "<input type=submit value=\"" + action + "\"></form></td>";
}

// The statistics endpoint is opened with the account's own name and
// password, never with the administrator's code.
std::string stats_button(const std::string& name) {
  return "<td><form method=post action=\"" + html_escape(program_url("stats")) + "\">" +
         hidden_field("PASSWORD", get_password(name)) + hidden_field("USERNAME", name) +
         "<input type=submit value=\"STATS\"></form></td>";
}

AccountFigures figures_of(const std::string& name, const std::string& newest, const std::string& oldest) {
  AccountFigures f;
  f.name = name;
  const DayWalk walk = backward_day_walk(name, newest, oldest);
  f.displays = walk.displays;
  f.clicks = walk.clicks;
  // A record that cannot be read shows as "ERROR" in every line, which the
  // table replaces by its defaults (as it does the word stored in a line).
  const auto record = read_account_record(data_directory(), name);
  const auto line = [&](const std::string AccountRecord::*field) {
    return record ? cut((*record).*field, LINE_CAPACITY) : std::string("ERROR");
  };
  f.max_displays = limit_text(line(&AccountRecord::max_displays));
  f.max_clicks = limit_text(line(&AccountRecord::max_clicks));
  f.start = line(&AccountRecord::start_date);
  f.end = line(&AccountRecord::end_date);
  if (f.start == "ERROR") f.start = "11/1/96";
  if (f.end == "ERROR") f.end = "1/1/97";
  return f;
}

std::string account_row(const AccountFigures& f) {
  const std::string& name = f.name;
  std::string row = "<tr><td>&nbsp&nbsp<b>" + html_escape(name) + "</b></td> ";
  row += count_cell(f.displays);
  row += "<td><font size=2>" + html_escape(f.max_displays) + " </font></td>";
  row += count_cell(f.clicks);
  row += "<td><font size=2>" + html_escape(f.max_clicks) + " </font></td>";
  row += rate_cell(f.clicks, f.displays);
  row += "<td><font size=2>" + html_escape(f.start) + "</font></td>";
  row += "<td><font size=2>" + html_escape(f.end) + "</font></td>";
  row += account_button("EDIT", name, "runSubmitedit", "EditWindow", " name=edit");
  row += stats_button(name);
  row += account_button("VIEW", name, "runSubmitview", "ViewWindow", "");
  row += "</tr>\n";
  return row;
}

}  // namespace

std::vector<AccountFigures> account_figures(const std::optional<std::vector<std::string>>& accounts,
                                            const StatisticsPeriod& period) {
  std::vector<AccountFigures> rows;
  if (!accounts) return rows;
  const ReportMonth report = report_month();
  const std::string newest = period.newest_day(report.month, report.year);
  for (const auto& name : *accounts) {
    // Its writers never leave a blank line; one would make a row without a name.
    if (name.empty()) continue;
    rows.push_back(figures_of(name, newest, period.first_day));
  }
  return rows;
}

TableTotals print_account_rows(const std::vector<AccountFigures>& rows) {
  TableTotals totals;
  for (const auto& f : rows) {
    totals.displays += f.displays;
    totals.clicks += f.clicks;
    emit(account_row(f));
  }
  return totals;
}
