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
std::string popup_button(const char* label, const char* function, const std::string& query,
                         const std::string& aria = "") {
  return std::string("<form><input type=button value=\"") + label + "\"" + aria + " onClick=\"" + function +
         "(this.form, this, 'GroupWindow', '" + halvik_url(query) + "')\"></form>";
}

std::string halvik_form(const std::string& fields, const char* submit, const std::string& aria = "") {
  return "<form method=post action=" + quoted_attr(program_url("halvik")) + ">" + fields + verify_hidden() +
         "<input type=submit value=\"" + submit + "\"" + aria + "></form>";
}

std::string edit_control(const std::string& group, const std::string& label) {
  const std::string aria = " aria-label=" + quoted_attr("EDIT " + label);
  if (settings().javascript) {
    const std::string g = form_encode(group);
    return popup_button("EDIT", "runSubmitedit", "?ACTION=EDITGROUP&USERNAME=" + g + "&GROUP=" + g, aria);
  }
  return halvik_form(hidden_field("GROUP", group) + hidden_field("ACTION", "EDITGROUP"), "EDIT", aria);
}

std::string group_row(const std::string& group, const std::string& label) {
  return "<tr><td>" + edit_control(group, label) + "</td><td><b>" + html_escape(label) + "</b></td></tr>\n";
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
  std::string s = "<fieldset><legend><b>" + html_escape(account) + "</b>&nbsp;<span class=\"hint\">" +
                  share_text(weight, total) + "</span></legend>";
  // The updater reads the boxes back under the account's own name.
  for (int box = 1; box <= 3; ++box) {
    s += "<input type=checkbox name=" + quoted_attr(account + "_" + std::to_string(box)) +
         (weight >= box && weight <= 3 ? " CHECKED" : "") + " aria-label=" +
         quoted_attr(account + " weight " + std::to_string(box)) + ">";
  }
  return s + "&nbsp;&nbsp;</fieldset>\n";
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

  std::string s = "<div class=\"weights\">\n";
  for (const auto& line : *accounts) {
    const std::string account = cut(line);
    if (account.empty()) continue;  // a blank line names no account
    auto w = weights.find(account);
    s += weight_cells(account, w == weights.end() ? 0 : w->second, lines->size());
  }
  s += "</div>\n";
  s += "<div class=\"buttons submit-bar\">" + hidden_field("ACTION", "editgroup") +
       "<input type=submit value=\"Save Changes\"></div>\n";
  emit(s);
  return true;
}

std::string remove_group_table(const std::string& group) {
  return "<section class=\"section\" aria-labelledby=\"more-options\">\n<h2 id=\"more-options\"><b>Additional "
         "Options</b></h2>\n<div class=\"buttons\"><form method=post action=" +
         quoted_attr(program_url("morrel")) + " target=\"_top\">" + hidden_field("USERNAME", group) + verify_hidden() +
         hidden_field("URL", "Anything") + hidden_field("PASSWORD", "removegroup") +
         "<input type=submit class=\"danger\" value=\"Remove This Group\"></form>"
         "<span class=\"hint\"><b>Remove This Group</b> should be used to remove old, unwanted "
         "groupings.</span></div>\n"
         "</section>\n";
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
    script = "<script>\n" +
             popup_function("runSubmitedit", "form, button, target, file", GROUP_WINDOW_FEATURES) +
             popup_function("runSubmitnew", "form, button, target, file", NEW_GROUP_WINDOW_FEATURES) +
             "</script>\n";
  }
  const std::string notice = change_notice_box();
  emit(page_start("Administrative Center Groupings", script) + page_heading("Rotation Groupings") + notice +
       "<table class=\"grid\">\n<thead><tr><th scope=\"col\" class=\"options-head\">OPTIONS</th>"
       "<th scope=\"col\" class=\"options-head\">GROUPING NAME</th></tr></thead>\n<tbody>\n");
  display_grouping_tables();
  const std::string new_group = settings().javascript ? popup_button("New Group", "runSubmitnew", "?ACTION=newgroup")
                                           : halvik_form(hidden_field("ACTION", "newgroup"), "New Group");
  emit("</tbody>\n</table>\n<div class=\"buttons\">" + halvik_form("", "Main Menu") + new_group + "</div>\n" +
       page_end());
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

  std::string page = page_start("Administrative Center: Edit " + group + " Grouping", fit_popup_script());
  if (!settings().javascript) page += page_heading("Edit Group");
  page += std::string(settings().javascript ? "<h1" : "<h2") + " class=\"group-name\"><b>" + html_escape(group) + "</b>" +
          (settings().javascript ? "</h1>" : "</h2>") + "\n";
  page += "<form method=post action=" + quoted_attr(program_url("morrel")) + ">\n" + hidden_field("USERNAME", "any") +
          verify_hidden() + hidden_field("URL", "Any") + hidden_field("PASSWORD", group) + "\n";
  emit(page);
  if (!print_weight_table(group)) {
    emit("</form>\n</main>\n" + document_end());
    return;
  }
  page = "</form>\n";
  if (!settings().javascript) page += halvik_form("", "Main Menu") + "\n";
  if (!is_default_group(group)) page += remove_group_table(group);
  emit(page + page_end());
}

void create_new_group() {
  std::string page = page_start("Administrative Center: Create Grouping", fit_popup_script());
  page += settings().javascript ? "<h1 class=\"visually-hidden\">Create a new grouping</h1>\n" : "<h1>Create a new grouping</h1>\n";
  page += "<form method=post action=" + quoted_attr(program_url("morrel")) + ">\n<div class=\"buttons\">" +
          text_input("USERNAME", 20, "", "required autocomplete=\"off\"") + label_for("USERNAME", "<b>GROUP NAME</b>") +
          "</div>\n";
  if (!settings().javascript) page += "<p>Use this form if you would like to create a new banner grouping.</p>\n";
  page += "<div class=\"buttons\">" + verify_hidden() + hidden_field("PASSWORD", "newgroup") +
          hidden_field("URL", "somewhere") + "<input type=submit value=\"Create this Group\"></div>\n</form>\n";
  emit(page + (settings().javascript ? "</main>\n" + document_end() : page_end()));
}
