// groupings.cpp: the rotation group pages: the list of groups, the group
// editor with every account's weight, and the new group form. Their forms
// post to morrel; the weights are the numbers of lines an account holds in
// the group file (docs/data-files.md).
#include <cstdio>
#include <string>
#include <unordered_map>

#include "admin.h"

#include "data_files.h"
#include "lists.h"

namespace {

// A line of a list, cut to the capacity of a name.
std::string cut(std::string line) { return cut_to(line, NAME_CAPACITY); }

// A button that opens the halvik page `query` in the "GroupWindow" pop-up
// through the script function `function`.
std::string popup_button(const char* label, const char* function, const std::string& query) {
  return std::string("<form><input type=button value=\"") + label + "\" onClick=\"" + function +
         "(this.form, this, 'GroupWindow', '" + halvik_url(query) + "')\"></form>";
}

std::string halvik_form(const std::string& fields, const char* submit) {
  return "<form method=post action=" + quoted_attr(program_url("halvik")) + ">" + fields + verify_hidden() +
         "<input type=submit value=\"" + submit + "\"></form>";
}

std::string edit_control(const std::string& group) {
  if (settings().javascript) {
    const std::string g = form_encode(group);
    return popup_button("EDIT", "runSubmitedit", "?ACTION=EDITGROUP&USERNAME=" + g + "&GROUP=" + g);
  }
  return halvik_form(hidden_field("GROUP", group) + hidden_field("ACTION", "EDITGROUP"), "EDIT");
}

std::string group_row(const std::string& group, const std::string& label) {
  return "<tr><td align=center>" + edit_control(group) + "</td><td align=left><font size=2><b>" + html_escape(label) +
         "</b></font></td></tr>\n";
}

// The default group's file name: every group name that maps to it denotes
// the default group, whose file is never removed.
bool is_default_group(const std::string& group) { return get_group_file_name(group) == DEFAULT_GROUP; }

std::string share_text(int weight, std::size_t total) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "[%3.0f%c]", get_ratio(weight, static_cast<double>(total)) * 100, '%');
  return buf;
}

std::string weight_cells(const std::string& account, int weight, std::size_t total) {
  std::string s = "<td align=right><b>" + html_escape(account) + "</b>&nbsp;<font size=1>" + share_text(weight, total) +
                  "</font></td><td>";
  // The updater reads the boxes back under the account's own name.
  for (int box = 1; box <= 3; ++box) {
    s += "<input type=checkbox name=" + quoted_attr(account + "_" + std::to_string(box)) +
         (weight >= box && weight <= 3 ? " CHECKED" : "") + ">";
  }
  return s + "&nbsp;&nbsp;</td>\n";
}

// The account table of the group editor; false when a list cannot be read
// (the page then ends after the form's hidden fields).
bool print_weight_table(const std::string& group) {
  auto accounts = read_lines(account_list_file(data_directory()));
  if (!accounts) return false;
  const std::string group_file = rotation_list_file(data_directory(), get_group_file_name(group));
  auto lines = read_lines(group_file);
  if (!lines) {
    emit("<p>" + html_escape(group_file) + "\n");
    return false;
  }
  std::unordered_map<std::string, int> weights;
  for (const auto& line : *lines) ++weights[cut(line)];

  std::string s = "<table border=1 cellpadding=3 cellspacing=0>\n<tr>\n";
  int shown = 0;
  for (const auto& line : *accounts) {
    const std::string account = cut(line);
    if (account.empty()) continue;  // a blank line names no account
    if (shown > 0 && shown % 3 == 0) s += "</tr>\n<tr>\n";
    auto w = weights.find(account);
    s += weight_cells(account, w == weights.end() ? 0 : w->second, lines->size());
    ++shown;
  }
  s += "</tr>\n</table>\n";
  s += "<table border=0><tr><td align=center>" + hidden_field("ACTION", "editgroup") +
       "<input type=submit value=\"Save Changes\"></td></tr></table>\n";
  emit(s);
  return true;
}

std::string remove_group_table(const std::string& group) {
  return "<p><table border=1 cellpadding=4 cellspacing=0>\n"
         "<tr><td colspan=2 align=center><font size=5><b>Additional Options</b></font></td></tr>\n"
         "<tr><td align=center><form method=post action=" +
         quoted_attr(program_url("morrel")) + " target=\"_top\">" + hidden_field("USERNAME", group) + verify_hidden() +
         hidden_field("URL", "Anything") + hidden_field("PASSWORD", "removegroup") +
         "<input type=submit value=\"Remove This Group\"></form></td>"
         "<td><font size=1><b>Remove This Group</b> should be used to remove old, unwanted "
         "groupings.</font></td></tr>\n"
         "</table>\n";
}

}  // namespace

int display_grouping_tables() {
  std::string rows = group_row(DEFAULT_GROUP, "Default Grouping");
  if (auto groups = read_lines(group_list_file(data_directory()))) {
    // The directory ends at its first empty line or lone space. A name
    // that merely begins with a space (blank to is_blank) is still listed,
    // so that the page shows every group a rotation may use.
    for (const auto& line : *groups) {
      if (line.empty() || line == " ") break;
      rows += group_row(cut(line), cut(line));
    }
  }
  emit(rows);
  return 1;
}

void display_all_groupings() {
  std::string script;
  if (settings().javascript) {
    script = "<script language=\"JavaScript\"><!--\n" +
             popup_function("runSubmitedit", "form, button, target, file", GROUP_WINDOW_FEATURES) +
             popup_function("runSubmitnew", "form, button, target, file", NEW_GROUP_WINDOW_FEATURES) +
             "// --></script>\n";
  }
  emit(page_start("Administrative Center Groupings", script) +
      "<table border=1 cellpadding=4 cellspacing=0>\n<tr><td colspan=2>" + page_heading("Rotation Groupings") +
      "</td></tr>\n<tr><td bgcolor=FFFFCC align=center><b>OPTIONS</b></td>"
      "<td bgcolor=FFFFCC align=left><b>GROUPING NAME</b></td></tr>\n");
  display_grouping_tables();
  const std::string new_group = settings().javascript ? popup_button("New Group", "runSubmitnew", "?ACTION=newgroup")
                                           : halvik_form(hidden_field("ACTION", "newgroup"), "New Group");
  emit("<tr><td colspan=2 align=center><table border=0><tr><td>" + halvik_form("", "Main Menu") + "</td><td>" +
      new_group + "</td></tr></table></td></tr>\n</table>\n" + page_end());
}

void edit_group() {
  auto requested = parse("GROUP");
  if (!requested) {
    display_all_groupings();
    return;
  }
  std::string group = *requested;
  remove_ret(group);
  if (!is_plain_name(get_group_file_name(group))) {
    print_error_page("Invalid group name",
                     group.empty() ? "No group name was given."
                                   : "The group name \"" + group +
                                         "\" cannot be used: it names no group file of the data directory.");
    return;
  }

  std::string page = page_start("Administrative Center: Edit " + group + " Grouping", "") +
                     "<table border=1 cellpadding=4 cellspacing=0>\n";
  if (!settings().javascript) page += "<tr><td>" + page_heading("Edit Group") + "</td></tr>\n";
  page += "<tr><td align=center><b>" + html_escape(group) + "</b></td></tr>\n</table>\n";
  page += "<form method=post action=" + quoted_attr(program_url("morrel")) + ">\n" + hidden_field("USERNAME", "any") +
          verify_hidden() + hidden_field("URL", "Any") + hidden_field("PASSWORD", group) + "\n";
  emit(page);
  if (!print_weight_table(group)) {
    emit("</form>\n</center>\n</body></html>\n");
    return;
  }
  page = "</form>\n";
  if (!settings().javascript) page += halvik_form("", "Main Menu") + "\n";
  if (!is_default_group(group)) page += remove_group_table(group);
  emit(page + page_end());
}

void create_new_group() {
  std::string page = page_start("Administrative Center: Create Grouping", "");
  if (!settings().javascript) page += "<h2>Create a new grouping</h2>\n";
  page += "<form method=post action=" + quoted_attr(program_url("morrel")) +
          ">\n<table border=1 cellpadding=4 cellspacing=0>\n" +
          "<tr><td><input type=text name=USERNAME size=20 value=\"\"></td>"
          "<td><font size=2><b>GROUP NAME</b></font></td>";
  if (!settings().javascript) page += "<td rowspan=2>Use this form if you would like to create a new banner grouping.</td>";
  page += "</tr>\n<tr><td colspan=2 align=center>" + verify_hidden() + hidden_field("PASSWORD", "newgroup") +
          hidden_field("URL", "somewhere") +
          "<input type=submit value=\"Create this Group\"></td></tr>\n</table>\n</form>\n";
  emit(page + (settings().javascript ? std::string("</center>\n</body></html>\n") : page_end()));
}
