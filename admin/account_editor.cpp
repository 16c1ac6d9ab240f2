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

#include "visitor_cap.h"

namespace {

const char* const DEFAULT_ALT = "Click here for more information!";
// The first year of the date lists; they reach ten years past the current one.
constexpr int FIRST_LIST_YEAR = 1997;
constexpr int NOTES_FIRST_LINE = 12;
constexpr int NOTES_LINES = 11;

struct AccountForm {
  std::string password, url, alt, banner_url, text_under;
  int border = 0;
  std::string target = "_top", width, height, img_tag, href_tag, max_displays, max_clicks;
  std::string display_cap;  // empty: no cap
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
  s += "<tr><td colspan=2 align=right><label for=DISPCAP><b>At most N displays per visitor per day</b></label></td>"
       "<td colspan=2><input type=text inputmode=numeric id=DISPCAP name=DISPCAP size=8 value=" +
       quoted_attr(f.display_cap) + "> <font size=1>(empty: no cap)</font></td></tr>\n";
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
  if (javascript) {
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
  const std::string banner = get_from_file(LOG_PATH + name + ".url", 2);
  f.banner_url = (banner == "ERROR" || banner == f.url) ? "" : banner;
  // The record is read once for all its lines.
  const auto inf = read_lines(LOG_PATH + name + ".inf");
  f.text_under = nth_line(inf, 7);
  f.img_tag = nth_line(inf, 10);
  f.href_tag = nth_line(inf, 11);
  if (auto cap = read_display_cap(name)) f.display_cap = std::to_string(*cap);
  if (!inf) {
    f.max_displays = f.max_clicks = "1000000";
    f.start = list_date("11/1/96");
    f.end = list_date("1/1/97");
  } else {
    f.max_displays = nth_line(inf, 1);
    f.max_clicks = nth_line(inf, 2);
    f.start = list_date(nth_line(inf, 3));
    f.end = list_date(nth_line(inf, 4));
    f.width = nth_line(inf, 5);
    f.height = nth_line(inf, 6);
    f.border = std::atoi(nth_line(inf, 8).c_str());
    f.target = nth_line(inf, 9);
  }
  if (f.target.empty()) f.target = "_top";
  f.in_default_pool = is_in_file(name, LOG_PATH + "defaultgp.grp") == 1;
  for (int i = 0; i < NOTES_LINES; ++i) f.notes.push_back(nth_line(inf, NOTES_FIRST_LINE + i));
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
  f.alt = DEFAULT_ALT;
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
