// account_editor.cpp: the pages about one account: the account editor, the
// new account form and the banner view.
//
// Every stored value goes into its form field attribute-escaped, so that it
// reaches the browser intact and comes back unchanged when the form is saved.
// The editors post to morrel, Initialize Stats posts to quist.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "admin.h"

#include "data_files.h"
#include "lists.h"

namespace {

// The first year of the date lists; they reach ten years past the current one.
constexpr int FIRST_LIST_YEAR = 1997;
// The notes lines the editor shows.
constexpr std::size_t NOTES_LINES = 11;

struct AccountForm {
  std::string password, url, alt, banner_url, text_under;
  int border = 0;
  std::string target = "_top", width, height, img_tag, href_tag, max_displays, max_clicks;
  CalendarDay start, end;
  bool in_default_pool = true;
  std::vector<std::string> notes;  // the text area's lines; empty for a new account
};

std::string text_input(const char* name, int size, const std::string& value) {
  return std::string("<input type=text name=") + name + " size=" + std::to_string(size) +
         " value=" + quoted_attr(value) + ">";
}

// The border list offers 0 to 2; another stored width marks none.
std::string border_list(int border) {
  std::string s = "<select name=BORDER>\n";
  for (const char* b : {"0", "1", "2"}) {
    s += std::string("<option value=\"") + b + "\"" + (std::atoi(b) == border ? " SELECTED" : "") + ">" + b + "\n";
  }
  return s + "</select>";
}

std::string label_cell(const std::string& label) { return "<td align=right><b>" + label + "</b></td>"; }

// The rows of the edit form and of the new account form after their first
// row; `first_row` is that row (which also carries the hidden fields).
std::string account_form(const AccountForm& f, const std::string& first_row, const std::string& password_extra,
                         bool is_new, const char* submit) {
  const std::string small_a = "<font size=1>&lt;a href...</font>";
  std::string s = "<tr><td colspan=4><form method=post action=" + quoted_attr(program_url("morrel")) +
                  ">\n<table border=0 cellpadding=2 width=100%>\n" + first_row;
  s += "<tr>" + label_cell("PASSWORD") + "<td colspan=3>" + text_input("PASSWORD", 40, f.password) + password_extra +
       "</td></tr>\n";
  s += "<tr>" + label_cell("REDIRECT URL") + "<td colspan=3>" + text_input("URL", 40, f.url) + "</td></tr>\n";
  s += "<tr>" + label_cell("ALT TEXT") + "<td colspan=3>" + text_input("ALT", 40, f.alt) + "</td></tr>\n";
  // BANFILE is sent by these two forms only: the updater takes a post that
  // carries it for an account save, whatever word the password is.
  s += "<tr>" + label_cell("Banner URL") + "<td colspan=3>" + text_input("BANURL", 40, f.banner_url) +
       hidden_field("BANFILE", "") + "</td></tr>\n";
  s += "<tr>" + label_cell("HTML Under Banner") + "<td colspan=3>" + text_input("TEXTUNDER", 40, f.text_under) +
       "</td></tr>\n";
  s += "<tr>" + label_cell("BORDER") + "<td>" + border_list(f.border) + "</td>" + label_cell("TARGET = ") + "<td>" +
       small_a + text_input("TARGET", 4, f.target) + "<font size=1>&gt;</font></td></tr>\n";
  s += "<tr>" + label_cell("WIDTH = ") + "<td>" + text_input("WIDTH", 3, f.width) + "</td>" + label_cell("HEIGHT = ") +
       "<td>" + text_input("HEIGHT", 3, f.height) + "</td></tr>\n";
  s += "<tr>" + label_cell("EXTRA TAGS") + "<td colspan=3><font size=1>&lt;img src...</font>" +
       text_input("IMGSRCTAG", 40, f.img_tag) + "<font size=1>&gt;</font><br>" + small_a +
       text_input("HREFTAG", 40, f.href_tag) + "</td></tr>\n";
  s += "<tr><td colspan=4 align=center><b>BANNER SCHEDULING</b></td></tr>\n";
  s += "<tr>" + label_cell(is_new ? "MAX DISPLAYS" : "MAX DISPLAYS = ") + "<td>" +
       text_input("MAXDIS", 8, f.max_displays) + "</td>" + label_cell(is_new ? "MAX CLICKS" : "MAX CLICKS = ") +
       "<td>" + text_input("MAXCLI", 8, f.max_clicks) + "</td></tr>\n";
  s += "<tr>" + label_cell("START DATE") + "<td colspan=3>" + date_lists("BEG", f.start, FIRST_LIST_YEAR, "\n") + "</td></tr>\n";
  s += "<tr>" + label_cell("ENDING DATE") + "<td colspan=3>" + date_lists("END", f.end, FIRST_LIST_YEAR, "\n") + "</td></tr>\n";
  s += "<tr>" + label_cell("Include in default rotation pool?") +
       "<td colspan=3><input type=radio name=DEFPOOL value=\"1\"" + (f.in_default_pool ? " CHECKED" : "") +
       "> YES <input type=radio name=DEFPOOL value=\"0\"" + (f.in_default_pool ? "" : " CHECKED") + "> NO</td></tr>\n";
  // The line feed right after the opening tag is dropped by the browser, so
  // a first notes line that is blank survives an edit-and-save.
  s += "<tr>" + label_cell("ADMINISTRATIVE<br>NOTES") + "<td colspan=3><textarea name=ADMINNOTES rows=3 cols=40>\n";
  for (const auto& line : f.notes) s += html_escape(line) + "\n";
  s += "</textarea></td></tr>\n";
  s += "<tr><td colspan=4 align=center><input type=submit value=\"" + std::string(submit) + "\"></td></tr>\n";
  return s + "</table>\n</form></td></tr>\n";
}

std::string heading_row(const std::string& subtitle) {
  return "<table border=1 cellpadding=4 cellspacing=0 width=560>\n<tr><td colspan=4>" + page_heading(subtitle) +
         "</td></tr>\n";
}

// Refuses an account name that cannot be a file-name word; nothing is
// opened for it.
bool account_name_refused(const std::string& name) {
  if (is_plain_name(name)) return false;
  print_error_page("Invalid account name",
                   name.empty() ? "No account name was given."
                                : "The account name \"" + name +
                                      "\" cannot be used: an account name holds no \"/\", \"\\\" or control "
                                      "characters.");
  return true;
}

std::string requested_account() {
  std::string name = parse_or_empty("USERNAME");
  return remove_ret(name);
}

std::string view_control(const std::string& name) {
  if (settings().javascript) {
    return "<form><input type=button value=\"VIEW\" onClick=\"runSubmitview(this.form, this, 'ViewWindow', '" +
           halvik_url("?ACTION=VIEW&USERNAME=" + form_encode(name)) + "')\"></form>";
  }
  return "<form method=post action=" + quoted_attr(program_url("halvik")) + ">" + hidden_field("ACTION", "VIEW") +
         hidden_field("USERNAME", name) + verify_hidden() + "<input type=submit value=\"VIEW\"></form>";
}

std::string additional_options(const std::string& name) {
  std::string s =
      "<p><table border=1 cellpadding=4 cellspacing=0 width=560>\n"
      "<tr><td colspan=2 align=center><font size=5><b>Additional Options</b></font></td></tr>\n";
  s += "<tr><td align=center><form method=post action=" + quoted_attr(program_url("quist")) + ">" + verify_hidden() +
       hidden_field("USERNAME", name) +
       "<input type=submit value=\"Initialize Stats\"></form></td>"
       "<td><font size=2>By pressing <b>Initialize Stats</b>, you will reset all log information for this account "
       "to zero. </font></td></tr>\n";
  s += "<tr><td align=center><form method=post action=" + quoted_attr(program_url("morrel")) + ">" +
       hidden_field("USERNAME", name) + verify_hidden() + hidden_field("URL", "Anything") +
       hidden_field("PASSWORD", "remove") +
       "<input type=submit value=\"Remove This Account\"></form></td>"
       "<td><font size=2><b>Remove This Account</b> will simply remove the account from the administration center "
       "and all rotations.  All log information will remain intact.  If you wish to restore an old account, use "
       "RESTORE.</font></td></tr>\n";
  return s + "</table>\n";
}

// The account's stored settings with the editor's defaults applied.
AccountForm stored_account(const std::string& name) {
  AccountForm f;
  f.password = get_password(name);
  f.url = get_URL(name);
  f.alt = get_ALT(name);
  const auto urls = read_account_urls(data_directory(), name);
  const std::string banner = urls ? cut(urls->image_url, LINE_CAPACITY) : "ERROR";
  f.banner_url = (banner == "ERROR" || banner == f.url) ? "" : banner;
  // The record is read once for all its lines. One that cannot be read
  // shows "ERROR" in its text fields and the editor's defaults elsewhere.
  const auto record = read_account_record(data_directory(), name);
  const auto line = [&](const std::string AccountRecord::*field) {
    return record ? cut((*record).*field, LINE_CAPACITY) : std::string("ERROR");
  };
  f.text_under = line(&AccountRecord::text_under);
  f.img_tag = line(&AccountRecord::image_attributes);
  f.href_tag = line(&AccountRecord::link_attributes);
  if (!record) {
    f.max_displays = f.max_clicks = "1000000";
    f.start = list_date("11/1/96");
    f.end = list_date("1/1/97");
  } else {
    f.max_displays = line(&AccountRecord::max_displays);
    f.max_clicks = line(&AccountRecord::max_clicks);
    f.start = list_date(line(&AccountRecord::start_date));
    f.end = list_date(line(&AccountRecord::end_date));
    f.width = line(&AccountRecord::width);
    f.height = line(&AccountRecord::height);
    f.border = std::atoi(line(&AccountRecord::border).c_str());
    f.target = line(&AccountRecord::target);
  }
  if (f.target.empty()) f.target = "_top";
  f.in_default_pool = is_in_file(name, default_group_file(data_directory())) == 1;
  for (std::size_t i = 0; i < NOTES_LINES; ++i) {
    if (!record) f.notes.push_back("ERROR");
    else f.notes.push_back(i < record->notes.size() ? cut(record->notes[i], LINE_CAPACITY) : "");
  }
  return f;
}

}  // namespace

void edit_info() {
  const std::string name = requested_account();
  if (account_name_refused(name)) return;
  const AccountForm f = stored_account(name);

  std::string page = page_start(
      "Administrative Center: Edit Portfolio",
      "<script language=\"JavaScript\"><!--\n" +
          popup_function("runSubmitview", "form, button, target, file", VIEW_WINDOW_FEATURES) + "// --></script>\n");
  page += heading_row("Edit Account Information");
  page += "<tr><td colspan=3><font size=6><b>" + html_escape(name) + "</b></font></td><td align=center>" +
          view_control(name) + "</td></tr>\n";
  page += account_form(f, "", hidden_field("USERNAME", name) + verify_hidden(), false, "Submit Modified Portfolio");
  page += "</table>\n" + additional_options(name) + page_end();
  emit(page);
}

void create_new_account() {
  AccountForm f;
  f.url = "http://";
  f.alt = DEFAULT_ALT_TEXT;
  f.banner_url = "http://";
  const AccountSchedule schedule = new_account_schedule();
  f.start = schedule.start;
  f.end = schedule.end;

  const std::string first_row = "<tr>" + label_cell("USERNAME") + "<td colspan=3>" + text_input("USERNAME", 20, "") +
                                verify_hidden() + "</td></tr>\n";
  std::string page = page_start("Administrative Center: Create a New Portfolio", "");
  page += heading_row("New Account");
  page += account_form(f, first_row, hidden_field("ACTION", "NEW"), true, "Submit New Portfolio");
  page += "</table>\n" + page_end();
  emit(page);
}

void send_ad_html_one(const std::string& AD) {
  const std::string ad = form_encode(AD);
  const std::string base = get_ABS_ADDRESS();
  emit("<a href=" + quoted_attr(base + "redirect.exe?AD=" + ad + "&LOG=OFF") +
      " target=\"_top\"><img src=" + quoted_attr(base + "pictor.exe?AD=" + ad + "&LOG=OFF") +
      " border=0 alt=" + quoted_attr(get_ALT(AD)) + "></a><p>\n");
}

void display_one_banner() {
  const std::string name = requested_account();
  if (account_name_refused(name)) return;
  emit(std::string(HTML_HEADER) + "<html><head><title>" + html_escape("Administrative Center: View " + name) +
      "</title></head>\n<body bgcolor=FFFFFF>\n<center>\n");
  send_ad_html_one(name);
  emit(placement_snippets(name) + "</center>\n</body></html>\n");
}
