// main_table.cpp: the administrator's home page: every account with its
// counts over the statistics period, the totals, the navigation buttons and
// either the EDIT GROUP list (pop-ups on) or the default grouping panel.
#include "admin.h"

#include "data_files.h"
#include "lists.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

std::string page_script() {
  std::string s = "<script language=\"JavaScript\">\n";
  s += popup_function("runSubmitedit", "target, file", EDIT_WINDOW_FEATURES);
  s += "function quickGo(box) {\n"
       "  if (box.selectedIndex < 0) return;\n"
       "  var url = box.options[box.selectedIndex].value;\n"
       "  if (url == \"nil\") return;\n"
       "  window.open(url, \"GroupWindow\", \"";
  s += GROUP_WINDOW_FEATURES;
  s += "\");\n}\n"
       "function SetWindowName() {\n  window.name = \"main\";\n}\n";
  s += popup_function("runSubmitview", "target, file", VIEW_WINDOW_FEATURES);
  s += "</script>\n";
  return s;
}

// A button that posts ACTION to halvik in the same window.
std::string halvik_button(const std::string& action, const std::string& label) {
  return "<form method=post action=\"" + html_escape(program_url("halvik")) + "\">" + verify_hidden() +
         hidden_field("ACTION", action) + "<input type=submit value=\"" + label + "\"></form>";
}

std::string edit_group_list() {
  std::string group_url = "?ACTION=EDITGROUP&USERNAME=";
  std::string s = "<form name=groups><select name=GROUP size=1 onChange=\"quickGo(this)\">\n";
  s += "<option value=\"nil\">EDIT GROUP</option>\n";
  s += "<option value=\"" + halvik_url(group_url + "defaultgp&GROUP=defaultgp") + "\">Default</option>\n";
  if (auto groups = read_lines(group_list_file(data_directory()))) {
    for (const auto& name : *groups) {
      if (is_blank(name)) break;  // a blank line ends the list
      std::string q = form_encode(name);
      s += "<option value=\"" + halvik_url(group_url + q + "&GROUP=" + q) + "\">" + html_escape(name) + "</option>\n";
    }
  }
  s += "</select><input type=button value=\"GO\" onClick=\"quickGo(this.form.GROUP)\"></form>";
  return s;
}

// The rows of weight boxes of the default grouping panel, three accounts a
// row: three boxes per account, as many ticked as the account stands in the
// group's lines.
std::string weight_boxes(const std::vector<std::string>& accounts, const std::vector<std::string>& group) {
  std::map<std::string, int> weight;
  for (const auto& line : group) ++weight[line];

  std::string s = "<table border=0 cellpadding=2><tr>\n";
  int in_row = 0;
  for (const auto& name : accounts) {
    // An empty line is passed over, not the end of the list: the panel
    // offers every account that the rows of the table above show.
    if (name.empty()) continue;
    int count = weight.count(name) ? weight[name] : 0;
    std::string field = html_escape(name);
    s += "<td align=right>" + field + "</td><td>";
    for (int box = 1; box <= 3; ++box) {
      // A count above three is not a weight the boxes can show: none ticked.
      bool ticked = count >= box && count <= 3;
      s += "<input type=checkbox name=\"" + field + "_" + std::to_string(box) + "\"" + (ticked ? " CHECKED" : "") + ">";
    }
    s += "</td>\n";
    if (++in_row == 3) {
      s += "</tr><tr>\n";
      in_row = 0;
    }
  }
  return s;
}

// The scripting-free editor of the default rotation's weights: three boxes
// per account, as many ticked as the account stands in defaultgp.grp.
// `accounts` is the account list as the table read it. Returns false (after
// closing the page) when a list cannot be read.
bool default_grouping_panel(const std::optional<std::vector<std::string>>& accounts) {
  std::string s = "<table border=1 cellpadding=4 cellspacing=0><tr><td align=center><b>Edit Default Grouping</b></td></tr>\n"
                  "<tr><td>";
  s += "<form method=post action=\"" + html_escape(program_url("morrel")) + "\">" + hidden_field("USERNAME", "any") +
       verify_hidden() + hidden_field("URL", "Any") + hidden_field("PASSWORD", "/defaultgp.") + "\n";
  const std::string end_page = "</form></td></tr></table></center></body></html>\n";

  if (!accounts) {
    emit(s + end_page);
    return false;
  }
  std::string group_file = rotation_list_file(data_directory(), get_group_file_name("/defaultgp."));
  auto group = read_lines(group_file);
  if (!group) {
    emit(s + html_escape(group_file) + end_page);
    return false;
  }
  s += weight_boxes(*accounts, *group);
  s += "</tr>\n<tr><td colspan=6 align=center>" + hidden_field("ACTION", "editdefaultgroup") +
       "<input type=submit value=\"Save Changes\"></td></tr></table>\n</form></td></tr></table>\n";
  emit(s);
  return true;
}

// The buttons under the table (and the EDIT GROUP list with pop-ups on),
// and the link of its CSV download.
std::string navigation_buttons() {
  std::string s = "<table border=0 cellpadding=2><tr>\n";
  s += "<td>" + halvik_button("banners", "All Banners") + "</td>\n";
  s += "<td>" + halvik_button("options", "Options") + "</td>\n";
  if (settings().javascript) {
    s += "<td><form><input type=button value=\"New Account\" onClick=\"runSubmitedit('EditWindow', '" +
         halvik_url("?ACTION=newaccount") + "')\"></form></td>\n";
  } else {
    s += "<td>" + halvik_button("newaccount", "New Account") + "</td>\n";
  }
  s += "<td>" + halvik_button("groupings", "Groupings") + "</td>\n";
  if (settings().javascript) s += "<td>" + edit_group_list() + "</td>\n";
  s += "<td><a href=\"" + halvik_url(accounts_csv_query()) + "\">CSV</a></td>\n";
  return s + "</tr></table>\n";
}

}  // namespace

int display_main_table() {
  std::string s = HTML_HEADER;
  s += "<html><head><title>Administrative Center</title>\n";
  if (settings().javascript) s += page_script();
  s += "</head>\n";
  s += settings().javascript ? "<body bgcolor=FFFFFF onLoad=\"SetWindowName()\">\n" : "<body bgcolor=FFFFFF>\n";

  s += "<center><table border=0 cellpadding=0 cellspacing=0><tr><td>\n";
  s += "<table border=1 cellpadding=2 cellspacing=0>\n";
  s += "<tr><td colspan=11>" + page_heading("Administration Center") + "</td></tr>\n";
  s += "<tr><th rowspan=2>ACCOUNT NAME</th><th colspan=2>DISPLAYS</th><th colspan=2>CLICKS</th>"
       "<th rowspan=2>CLICK<br>RATE</th><th rowspan=2>START</th><th rowspan=2>END</th>"
       "<th colspan=3 rowspan=2>OPTIONS</th></tr>\n";
  s += "<tr><th>NOW</th><th>MAX</th><th>NOW</th><th>MAX</th></tr>\n";
  emit(s);

  const StatisticsPeriod period = read_statistics_period();
  // The account list is read once, for the rows and the grouping panel.
  const auto accounts = read_lines(account_list_file(data_directory()));
  const TableTotals totals = print_account_rows(account_figures(accounts, period));

  const std::string period_end = period.up_to_today ? "current" : period.last_day;
  s = "<tr><td><b>TOTALS</b></td><td>" + std::to_string(totals.displays) + "</td><td></td><td>" +
      std::to_string(totals.clicks) + "</td><td></td><td align=center>" +
      click_rate_text(totals.clicks, totals.displays) + "</td><td colspan=5>Stats from " +
      html_escape(period.first_day) + " to " + html_escape(period_end) + "</td></tr>\n</table>\n";

  s += navigation_buttons() + "</td></tr></table>\n";
  emit(s);

  if (!settings().javascript && !default_grouping_panel(accounts)) return 1;
  emit(page_footer() + "</center></body></html>\n");
  return 0;
}
