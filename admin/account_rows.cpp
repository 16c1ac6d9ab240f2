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

std::string cell(const char* label, const std::string& content, const char* cls = nullptr) {
  return std::string("<td data-label=\"") + label + "\"" + (cls ? std::string(" class=\"") + cls + "\"" : "") + ">" +
         content + "</td>";
}

// EDIT or VIEW: a pop-up button with scripting on, else a form posting to
// halvik in the same window.
std::string account_button(const std::string& action, const std::string& name, const char* function,
                           const char* window, const char* form_name) {
  const std::string label = " aria-label=" + quoted_attr(action + " " + name);
  if (settings().javascript) {
    return "<form><input type=button value=\"" + action + "\"" + label + " onClick=\"" + function + "('" +
           window + "', '" + halvik_url("?ACTION=" + action + "&USERNAME=" + form_encode(name)) + "')\"></form>";
  }
  return std::string("<form") + form_name + " method=post action=" + quoted_attr(program_url("halvik")) + ">" +
         verify_hidden() + hidden_field("ACTION", action) + hidden_field("USERNAME", name) +
         "<input type=submit value=\"" + action + "\"" + label + "></form>";
}

// The statistics endpoint is opened with the administrator's session (the
// cookie, or the hidden VERIFY field in the cookieless mode): the page holds
// no advertiser's password. The account editor alone shows it.
std::string stats_button(const std::string& name) {
  return "<form method=post action=" + quoted_attr(program_url("stats")) + ">" + verify_hidden() +
         hidden_field("USERNAME", name) +
         "<input type=submit value=\"STATS\" aria-label=" + quoted_attr("STATS " + name) + "></form>";
}

// A display or click limit of the record: its value, or 0 for none.
long long limit_value(const std::string& shown) {
  if (shown == "N/A" || means_none(shown)) return 0;
  return std::strtoll(shown.c_str(), nullptr, 10);
}

// A date of the form the forms write: month, day and year in digits,
// separated by two slashes.
bool readable_date(const std::string& text) {
  int slashes = 0;
  std::size_t digits = 0;
  for (const char c : text) {
    if (c == '/') {
      if (digits == 0) return false;
      ++slashes;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      ++digits;
    } else {
      return false;
    }
  }
  return slashes == 2 && digits > 0;
}

// What ended an account by its end date. An end date that is empty or no
// date reads as one long passed (the limit check takes such an account out
// of the rotations), so the account has ended; the detail says why rather
// than naming a date it does not have.
std::string ended_detail(const std::string& end) {
  if (is_blank(end)) return "(no end date)";
  if (!readable_date(end)) return "(the end date \"" + end + "\" cannot be read)";
  return "on " + end;
}

// Where the account stands today. The limits hold over the account's whole
// run, from its start to the end of the current month, as the limit check
// counts them; that walk is only made for an account that has a limit.
void set_status(AccountFigures& f, bool record_missing) {
  using S = AccountFigures::Status;
  if (record_missing || compare_with_today(f.end) <= 0) {
    f.status = S::ended;
    f.status_detail = ended_detail(f.end);
    return;
  }
  if (compare_with_today(f.start) > 0) {
    f.status = S::scheduled;
    f.status_detail = "from " + f.start;
    return;
  }
  const long long max_displays = limit_value(f.max_displays), max_clicks = limit_value(f.max_clicks);
  if (max_displays > 0 || max_clicks > 0) {
    const std::tm now = local_now();
    const DayWalk run = backward_day_walk(f.name, convert_to_string(now.tm_mon + 1, 31, now.tm_year + 1900), f.start);
    if (max_displays > 0 && run.displays >= max_displays) {
      f.status = S::display_limit;
      f.status_detail = std::to_string(run.displays) + " of " + std::to_string(max_displays);
      return;
    }
    if (max_clicks > 0 && run.clicks >= max_clicks) {
      f.status = S::click_limit;
      f.status_detail = std::to_string(run.clicks) + " of " + std::to_string(max_clicks);
      return;
    }
  }
  f.status = S::running;
  f.status_detail = "until " + f.end;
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
  set_status(f, !record);
  return f;
}

std::string account_row(const AccountFigures& f) {
  const std::string& name = f.name;
  const bool running = f.status == AccountFigures::Status::running;
  std::string row = "<tr><th scope=\"row\" data-label=\"ACCOUNT NAME\"><b>" + html_escape(name) + "</b></th>";
  row += cell("DISPLAYS NOW", std::to_string(f.displays), "number");
  row += cell("DISPLAYS MAX", html_escape(f.max_displays), "number");
  row += cell("CLICKS NOW", std::to_string(f.clicks), "number");
  row += cell("CLICKS MAX", html_escape(f.max_clicks), "number");
  row += cell("CLICK RATE", click_rate_text(f.clicks, f.displays), "number");
  row += cell("START", html_escape(f.start));
  row += cell("END", html_escape(f.end));
  row += cell("STATUS", std::string("<span class=\"") + (running ? "status-running" : "status-other") + "\">" +
                            status_text(f.status) + "</span> " + html_escape(f.status_detail));
  row += cell("EDIT", account_button("EDIT", name, "runSubmitedit", "EditWindow", " name=\"edit\""), "actions");
  row += cell("STATS", stats_button(name), "actions");
  row += cell("VIEW", account_button("VIEW", name, "runSubmitview", "ViewWindow", ""), "actions");
  row += "</tr>\n";
  return row;
}

}  // namespace

const char* status_text(AccountFigures::Status status) {
  switch (status) {
    case AccountFigures::Status::scheduled: return "scheduled";
    case AccountFigures::Status::ended: return "ended";
    case AccountFigures::Status::display_limit: return "at its display limit";
    case AccountFigures::Status::click_limit: return "at its click limit";
    case AccountFigures::Status::running: break;
  }
  return "running";
}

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
