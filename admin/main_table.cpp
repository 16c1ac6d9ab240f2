// main_table.cpp: the administrator's home page: every account with its
// counts over the statistics period, the totals, the navigation buttons and
// either the EDIT GROUP list (pop-ups on) or the default grouping panel.
#include "admin.h"

#include "data_files.h"
#include "lists.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cctype>
#include <map>
#include <string>

namespace {

std::string page_script() {
  std::string s = "<script>\n";
  s += popup_function("runSubmitedit", "target, file", EDIT_WINDOW_FEATURES);
  s += "function quickGo(box) {\n"
       "  if (box.selectedIndex < 0) return;\n"
       "  var url = box.options[box.selectedIndex].value;\n"
       "  if (url == \"nil\") return;\n"
       "  var w = window.open(url, \"GroupWindow\", \"";
  s += GROUP_WINDOW_FEATURES;
  s += "\");\n  if (!w) window.location.href = url;\n}\n"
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
  std::string s = "<form name=\"groups\"><select name=GROUP size=1 aria-label=\"EDIT GROUP\" onChange=\"quickGo(this)\">\n";
  s += "<option value=\"nil\">EDIT GROUP</option>\n";
  s += "<option value=\"" + halvik_url(group_url + "defaultgp&GROUP=defaultgp") + "\">Default</option>\n";
  if (auto groups = read_lines(group_list_file(data_directory()))) {
    for (const auto& name : *groups) {
      if (is_blank(name)) break;  // a blank line ends the list
      std::string q = form_encode(name);
      s += "<option value=\"" + halvik_url(group_url + q + "&GROUP=" + q) + "\">" + html_escape(name) + "</option>\n";
    }
  }
  s += "</select> <input type=button value=\"GO\" onClick=\"quickGo(this.form.GROUP)\"></form>";
  return s;
}

// The rows of weight boxes of the default grouping panel, three accounts a
// row: three boxes per account, as many ticked as the account stands in the
// group's lines.
std::string weight_boxes(const std::vector<std::string>& accounts, const std::vector<std::string>& group) {
  std::map<std::string, int> weight;
  for (const auto& line : group) ++weight[line];

  std::string s = "<div class=\"weights\">\n";
  for (const auto& name : accounts) {
    // An empty line is passed over, not the end of the list: the panel
    // offers every account that the rows of the table above show.
    if (name.empty()) continue;
    int count = weight.count(name) ? weight[name] : 0;
    std::string field = html_escape(name);
    s += "<fieldset><legend>" + field + "</legend>";
    for (int box = 1; box <= 3; ++box) {
      // A count above three is not a weight the boxes can show: none ticked.
      bool ticked = count >= box && count <= 3;
      s += "<input type=checkbox name=\"" + field + "_" + std::to_string(box) + "\"" + (ticked ? " CHECKED" : "") +
           " aria-label=\"" + field + " weight " + std::to_string(box) + "\">";
    }
    s += "</fieldset>\n";
  }
  return s + "</div>\n";
}

// The scripting-free editor of the default rotation's weights: three boxes
// per account, as many ticked as the account stands in defaultgp.grp.
// `accounts` is the account list as the table read it. Returns false (after
// closing the page) when a list cannot be read.
bool default_grouping_panel(const std::optional<std::vector<std::string>>& accounts) {
  std::string s = "<section class=\"section\" aria-labelledby=\"default-grouping\"><h2 id=\"default-grouping\">Edit "
                  "Default Grouping</h2>\n";
  s += "<form method=post action=\"" + html_escape(program_url("morrel")) + "\">" + hidden_field("USERNAME", "any") +
       verify_hidden() + hidden_field("URL", "Any") + hidden_field("PASSWORD", "/defaultgp.") + "\n";
  const std::string end_page = "</form></section></main>" + document_end();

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
  s += "<div class=\"buttons\">" + hidden_field("ACTION", "editdefaultgroup") +
       "<input type=submit value=\"Save Changes\"></div>\n</form></section>\n";
  emit(s);
  return true;
}

// The buttons under the table (and the EDIT GROUP list with pop-ups on),
// and the link of its CSV download.
std::string navigation_buttons() {
  std::string s = "<nav class=\"buttons\" aria-label=\"Administration\">\n";
  s += halvik_button("banners", "All Banners") + "\n";
  s += halvik_button("options", "Options") + "\n";
  if (settings().javascript) {
    s += "<form><input type=button value=\"New Account\" onClick=\"runSubmitedit('EditWindow', '" +
         halvik_url("?ACTION=newaccount") + "')\"></form>\n";
  } else {
    s += halvik_button("newaccount", "New Account") + "\n";
  }
  s += halvik_button("groupings", "Groupings") + "\n";
  if (settings().javascript) s += edit_group_list() + "\n";
  s += halvik_button("restore", "RESTORE") + "\n";
  s += "<a href=\"" + halvik_url(accounts_csv_query()) + "\">CSV</a>\n";
  // Ends every session of the administrator (morrel's "logout").
  s += "<form method=post action=" + quoted_attr(program_url("morrel")) + ">" + hidden_field("USERNAME", "any") +
       verify_hidden() + hidden_field("URL", "Any") + hidden_field("PASSWORD", "logout") +
       "<input type=submit value=\"Log out\"></form>\n";
  return s + "</nav>\n";
}

// The columns the table sorts by (SORT), as their links name them.
struct SortKey {
  const char* name;
  bool (*less)(const AccountFigures&, const AccountFigures&);
};

long long limit_order(const std::string& shown) {
  // No limit sorts after every limit.
  if (shown.empty() || !(shown[0] >= '0' && shown[0] <= '9')) return -1;
  return std::strtoll(shown.c_str(), nullptr, 10);
}

const SortKey SORT_KEYS[] = {
    {"name", [](const AccountFigures& a, const AccountFigures& b) { return a.name < b.name; }},
    {"displays", [](const AccountFigures& a, const AccountFigures& b) { return a.displays < b.displays; }},
    {"maxdis", [](const AccountFigures& a, const AccountFigures& b) {
       return limit_order(a.max_displays) < limit_order(b.max_displays);
     }},
    {"clicks", [](const AccountFigures& a, const AccountFigures& b) { return a.clicks < b.clicks; }},
    {"maxcli", [](const AccountFigures& a, const AccountFigures& b) {
       return limit_order(a.max_clicks) < limit_order(b.max_clicks);
     }},
    {"rate", [](const AccountFigures& a, const AccountFigures& b) {
       return get_ratio(static_cast<double>(a.clicks), static_cast<double>(a.displays)) <
              get_ratio(static_cast<double>(b.clicks), static_cast<double>(b.displays));
     }},
    {"start", [](const AccountFigures& a, const AccountFigures& b) { return compare_dates(a.start, b.start) < 0; }},
    {"end", [](const AccountFigures& a, const AccountFigures& b) { return compare_dates(a.end, b.end) < 0; }},
    {"status", [](const AccountFigures& a, const AccountFigures& b) { return a.status < b.status; }},
};

// How the request wants the rows: sorted by a column (none: the order of
// quenby.dat), descending or not, and only the names that hold a text.
struct TableView {
  const SortKey* sort = nullptr;
  bool descending = false;
  std::string filter;
};

TableView requested_view() {
  TableView v;
  const std::string sort = parse_or_empty("SORT");
  for (const auto& key : SORT_KEYS) {
    if (sort == key.name) v.sort = &key;
  }
  v.descending = parse_or_empty("ORDER") == "desc";
  v.filter = parse_or_empty("FILTER");
  remove_ret(v.filter);
  cut_to(v.filter, NAME_CAPACITY);
  return v;
}

std::string lower_case(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void apply_view(std::vector<AccountFigures>& rows, const TableView& view) {
  if (!view.filter.empty()) {
    const std::string wanted = lower_case(view.filter);
    std::erase_if(rows, [&](const AccountFigures& f) { return lower_case(f.name).find(wanted) == std::string::npos; });
  }
  if (!view.sort) return;
  auto less = view.sort->less;
  if (view.descending) {
    std::stable_sort(rows.begin(), rows.end(), [less](const AccountFigures& a, const AccountFigures& b) { return less(b, a); });
  } else {
    std::stable_sort(rows.begin(), rows.end(), less);
  }
}

// The query that keeps the report month and the filter of this request.
std::string kept_query() {
  std::string q;
  for (const char* field : {"MONTH", "YEAR"}) {
    if (auto value = parse(field); value && is_decimal(*value, 4)) q += std::string("&") + field + "=" + *value;
  }
  return q;
}

// A heading that sorts the table by its column: ascending first, then the
// other way round.
std::string sort_heading(const char* tag_attributes, const std::string& label, const char* key, const TableView& view) {
  const bool current = view.sort && std::string(view.sort->name) == key;
  const bool next_descending = current && !view.descending;
  std::string query = "?ACTION=accounts&SORT=" + std::string(key) + (next_descending ? "&ORDER=desc" : "") + kept_query();
  if (!view.filter.empty()) query += "&FILTER=" + form_encode(view.filter);
  std::string s = std::string("<th scope=\"col\"") + tag_attributes;
  if (current) s += view.descending ? " aria-sort=\"descending\"" : " aria-sort=\"ascending\"";
  s += "><a href=\"" + halvik_url(query) + "\">" + label + "</a>";
  if (current) s += view.descending ? " &#9660;" : " &#9650;";
  return s + "</th>";
}

std::string filter_form(const TableView& view) {
  std::string s = "<form method=\"get\" action=" + quoted_attr(program_url("halvik")) +
                  " class=\"buttons\" role=\"search\">" + hidden_field("ACTION", "accounts") + verify_hidden();
  if (view.sort) s += hidden_field("SORT", view.sort->name);
  if (view.descending) s += hidden_field("ORDER", "desc");
  for (const char* field : {"MONTH", "YEAR"}) {
    if (auto value = parse(field); value && is_decimal(*value, 4)) s += hidden_field(field, *value);
  }
  s += label_for("FILTER", "Show the accounts whose name holds") +
       text_input("FILTER", 20, view.filter, "autocomplete=\"off\"", "", "search") +
       "<input type=submit value=\"Filter\">";
  if (!view.filter.empty()) s += " <a href=\"" + halvik_url("") + "\">Show all accounts</a>";
  return s + "</form>\n";
}

}  // namespace

int display_main_table() {
  // The notice of the last change is taken before the header is printed.
  const std::string notice = change_notice_box();
  const TableView view = requested_view();
  std::string s = page_start("Administrative Center", settings().javascript ? page_script() : "",
                             settings().javascript ? " onLoad=\"SetWindowName()\"" : "");
  s += page_heading("Administration Center") + notice + filter_form(view);
  s += "<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-label=\"Accounts\"><table class=\"grid cards accounts\">\n<caption class=\"visually-hidden\">Every account "
       "with its displays and clicks over the statistics period</caption>\n<thead>\n";
  s += "<tr>" + sort_heading(" rowspan=\"2\"", "ACCOUNT NAME", "name", view) +
       "<th scope=\"colgroup\" colspan=\"2\">DISPLAYS</th><th scope=\"colgroup\" colspan=\"2\">CLICKS</th>" +
       sort_heading(" rowspan=\"2\"", "CLICK<br>RATE", "rate", view) + sort_heading(" rowspan=\"2\"", "START", "start", view) +
       sort_heading(" rowspan=\"2\"", "END", "end", view) + sort_heading(" rowspan=\"2\"", "STATUS", "status", view) +
       "<th scope=\"colgroup\" colspan=\"3\" rowspan=\"2\">OPTIONS</th></tr>\n";
  s += "<tr>" + sort_heading("", "NOW", "displays", view) + sort_heading("", "MAX", "maxdis", view) +
       sort_heading("", "NOW", "clicks", view) + sort_heading("", "MAX", "maxcli", view) + "</tr>\n</thead>\n<tbody>\n";
  emit(s);

  const StatisticsPeriod period = read_statistics_period();
  // The account list is read once, for the rows and the grouping panel.
  const auto accounts = read_lines(account_list_file(data_directory()));
  std::vector<AccountFigures> rows = account_figures(accounts, period);
  apply_view(rows, view);
  const TableTotals totals = print_account_rows(rows);

  const std::string period_end = period.up_to_today ? "current" : period.last_day;
  s = "</tbody>\n<tfoot>\n<tr><th scope=\"row\" data-label=\"ACCOUNT NAME\"><b>TOTALS</b></th><td data-label=\"DISPLAYS NOW\" "
      "class=\"number\">" +
      std::to_string(totals.displays) + "</td><td></td><td data-label=\"CLICKS NOW\" class=\"number\">" +
      std::to_string(totals.clicks) + "</td><td></td><td data-label=\"CLICK RATE\" class=\"number\">" +
      click_rate_text(totals.clicks, totals.displays) + "</td><td colspan=\"6\">Stats from " +
      html_escape(period.first_day) + " to " + html_escape(period_end) + "</td></tr>\n</tfoot>\n</table></div>\n";
  if (!view.filter.empty()) {
    s += "<p class=\"hint\">" + std::to_string(rows.size()) + " accounts hold \"" + html_escape(view.filter) +
         "\" in their name; the totals are theirs.</p>\n";
  }
  s += navigation_buttons();
  emit(s);

  if (!settings().javascript && !default_grouping_panel(accounts)) return 1;
  emit(page_end());
  return 0;
}
