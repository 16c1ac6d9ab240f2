// account_form.cpp: the account editor and the new account form (see
// account_form.h).
//
// Every value goes into its field attribute-escaped, so that it reaches the
// browser intact and comes back unchanged when the form is saved. The form
// posts to morrel as multipart/form-data, so that it can carry a banner
// image; Initialize Stats and Remove This Account first ask on a page of
// their own.
#include "account_form.h"

#include <cstdlib>

namespace {

// The first year of the date lists; they reach ten years past the current one.
constexpr int FIRST_LIST_YEAR = 1997;

std::string message_of(const FieldMessages& messages, const std::string& field) {
  auto it = messages.find(field);
  return it == messages.end() ? "" : it->second;
}

// The border list offers 0 to 2; another stored width marks none.
std::string border_list(const std::string& border) {
  const int value = std::atoi(border.c_str());
  std::string s = "<select id=" + quoted_attr(field_id("BORDER")) + " name=BORDER>\n";
  for (const char* b : {"0", "1", "2"}) {
    s += std::string("<option value=\"") + b + "\"" + (std::atoi(b) == value ? " SELECTED" : "") + ">" + b +
         "</option>\n";
  }
  return s + "</select>";
}

std::string row(const std::string& header, const std::string& controls) {
  return "<tr><th scope=\"row\">" + header + "</th><td>" + controls + "</td></tr>\n";
}

// A row of one text field with its label in the header cell.
std::string text_row(const FieldMessages& m, const std::string& label, const std::string& name, int size,
                     const std::string& value, const std::string& extra = "", const std::string& after = "") {
  return row(label_for(name, label), text_input(name, size, value, extra, message_of(m, name)) + after);
}

// The attributes that help the browser with a number field; the updater
// decides.
const char* const DIGITS = "inputmode=\"numeric\" pattern=\"[0-9]*\" class=\"short\"";
const char* const DIGITS_AND_COMMAS = "inputmode=\"numeric\" pattern=\"[0-9,]*\" class=\"short\"";
const char* const ADDRESS = "inputmode=\"url\" autocomplete=\"url\" spellcheck=\"false\"";

std::string date_row(const FieldMessages& m, const std::string& label, const std::string& prefix,
                     const CalendarDay& date) {
  const std::string message = message_of(m, prefix);
  return "<tr><th scope=\"row\">" + label + "</th><td><span class=\"inline\">" +
         date_lists(prefix, date, FIRST_LIST_YEAR, "\n", label) + "</span>" + field_message(prefix, message) +
         "</td></tr>\n";
}

std::string default_pool_row(bool in_pool) {
  return "<tr><th scope=\"row\" id=\"pool-label\">Include in default rotation pool?</th><td><span role=\"radiogroup\" "
         "aria-labelledby=\"pool-label\" class=\"inline\"><label><input type=radio name=DEFPOOL value=\"1\"" +
         std::string(in_pool ? " CHECKED" : "") +
         "> YES</label> <label><input type=radio name=DEFPOOL value=\"0\"" + (in_pool ? "" : " CHECKED") +
         "> NO</label></span></td></tr>\n";
}

std::string banner_file_row(const AccountFormValues& f, const FieldMessages& m) {
  const std::string message = message_of(m, "BANNERFILE");
  // Built by appending: g++ 12 warns wrongly about a literal prepended to a
  // string.
  std::string s = "<input type=\"file\" id=";
  s += quoted_attr(field_id("BANNERFILE"));
  s += " name=BANNERFILE accept=\"image/png,image/gif,image/jpeg,image/webp\" aria-describedby=\"";
  if (!message.empty()) s += field_id("BANNERFILE") + "-message ";
  s += field_id("BANNERFILE") + "-hint\"";
  if (!message.empty()) s += " aria-invalid=\"true\"";
  s += ">";
  s += field_message("BANNERFILE", message);
  s += "<span class=\"hint\" id=\"";
  s += field_id("BANNERFILE");
  s += "-hint\">A PNG, GIF, JPEG or WebP image of at most 1 MB becomes this account's banner: it is kept in the "
       "banner directory, and its width and height are taken from it.";
  if (!f.banner_file.empty()) s += " Now: " + html_escape(f.banner_file) + ".";
  s += "</span>";
  return row(label_for("BANNERFILE", "Banner image file"), s);
}

// The rows of the edit form and of the new account form. `first_rows` come
// first (the new account's name); `password_extra` follows the password
// field (hidden fields).
std::string form_rows(const AccountFormValues& f, const FieldMessages& m, bool is_new,
                      const std::string& password_extra) {
  const std::string small_a = "<span class=\"hint\">&lt;a href...</span>";
  std::string s;
  s += text_row(m, "PASSWORD", "PASSWORD", 40, f.password,
                is_new ? "required autocomplete=\"off\" spellcheck=\"false\"" : "autocomplete=\"off\" spellcheck=\"false\"",
                password_extra);
  s += text_row(m, "REDIRECT URL", "URL", 40, f.url, ADDRESS);
  s += text_row(m, "ALT TEXT", "ALT", 40, f.alt);
  // BANFILE, the banner file of the banner directory, is sent by these two
  // forms only: the updater takes a post that carries it for an account
  // save, whatever word the password is. It carries the stored file, so
  // that a save keeps it.
  s += text_row(m, "Banner URL", "BANURL", 40, f.banner_url, ADDRESS, hidden_field("BANFILE", f.banner_file));
  s += banner_file_row(f, m);
  s += text_row(m, "HTML Under Banner", "TEXTUNDER", 40, f.text_under);
  s += row(label_for("BORDER", "BORDER"),
           "<span class=\"inline\">" + border_list(f.border) + " " + label_for("TARGET", "TARGET = ") + small_a +
               text_input("TARGET", 4, f.target, "class=\"short\"", message_of(m, "TARGET")) +
               "<span class=\"hint\">&gt;</span></span>");
  s += row(label_for("WIDTH", "WIDTH = "),
           "<span class=\"inline\">" + text_input("WIDTH", 3, f.width, DIGITS, message_of(m, "WIDTH")) + " " +
               label_for("HEIGHT", "HEIGHT = ") + text_input("HEIGHT", 3, f.height, DIGITS, message_of(m, "HEIGHT")) +
               "</span>");
  s += row("EXTRA TAGS", label_for("IMGSRCTAG", "&lt;img src...") +
                             text_input("IMGSRCTAG", 40, f.img_tag, "", message_of(m, "IMGSRCTAG")) +
                             "<span class=\"hint\">&gt;</span><br>" + label_for("HREFTAG", "&lt;a href...") +
                             text_input("HREFTAG", 40, f.href_tag, "", message_of(m, "HREFTAG")));
  s += "<tr><td colspan=\"2\"><h2>BANNER SCHEDULING</h2></td></tr>\n";
  s += text_row(m, is_new ? "MAX DISPLAYS" : "MAX DISPLAYS = ", "MAXDIS", 8, f.max_displays, DIGITS_AND_COMMAS);
  s += text_row(m, is_new ? "MAX CLICKS" : "MAX CLICKS = ", "MAXCLI", 8, f.max_clicks, DIGITS_AND_COMMAS);
  s += text_row(m, "At most N displays per visitor per day", "DISPCAP", 8, f.display_cap, DIGITS,
                "<span class=\"hint\">(empty: no cap)</span>");
  s += date_row(m, "START DATE", "BEG", f.start);
  s += date_row(m, "ENDING DATE", "END", f.end);
  s += default_pool_row(f.in_default_pool);
  // The line feed right after the opening tag is dropped by the browser, so
  // a first notes line that is blank survives an edit-and-save.
  s += row(label_for("ADMINNOTES", "ADMINISTRATIVE<br>NOTES"),
           "<textarea id=" + quoted_attr(field_id("ADMINNOTES")) + " name=ADMINNOTES rows=\"3\" cols=\"40\">\n" +
               [&] {
                 std::string notes;
                 for (const auto& line : f.notes) notes += html_escape(line) + "\n";
                 return notes;
               }() +
               "</textarea>");
  return s;
}

std::string form_start() {
  return "<form method=post action=" + quoted_attr(program_url("morrel")) + " enctype=\"multipart/form-data\">\n";
}

std::string submit_bar(const char* label) {
  return "<div class=\"submit-bar\"><input type=submit value=\"" + std::string(label) + "\"></div>\n";
}

std::string problems_box(const FieldMessages& messages) {
  if (messages.empty()) return "";
  std::string s = "<div class=\"problem\" role=\"alert\"><p><b>Nothing was saved.</b> ";
  s += messages.size() == 1 ? "One field needs a change:" : std::to_string(messages.size()) + " fields need a change:";
  s += "</p><ul>\n";
  for (const auto& [field, message] : messages) {
    s += "<li><a href=\"#" + field_id(field == "BEG" || field == "END" ? field + "MO" : field) + "\">" +
         html_escape(message) + "</a></li>\n";
  }
  return s + "</ul></div>\n";
}

std::string view_control(const std::string& name) {
  if (settings().javascript) {
    return "<form><input type=button value=\"VIEW\" onClick=\"runSubmitview(this.form, this, "
           "'ViewWindow', '" +
           halvik_url("?ACTION=VIEW&USERNAME=" + form_encode(name)) + "')\"></form>";
  }
  return "<form method=post action=" + quoted_attr(program_url("halvik")) + ">" + hidden_field("ACTION", "VIEW") +
         hidden_field("USERNAME", name) + verify_hidden() + "<input type=submit value=\"VIEW\"></form>";
}

// Initialize Stats and Remove This Account: each opens the page that asks
// once before anything is erased or removed.
std::string additional_options(const std::string& name) {
  const std::string ask = "<form method=post action=" + quoted_attr(program_url("halvik")) + ">" + verify_hidden() +
                          hidden_field("USERNAME", name);
  std::string s = "<section class=\"section\" aria-labelledby=\"more-options\">\n<h2 id=\"more-options\">Additional "
                  "Options</h2>\n<div class=\"buttons\">";
  s += ask + hidden_field("ACTION", "confirmreset") +
       "<input type=submit value=\"Initialize Stats\"></form><span>By pressing <b>Initialize Stats</b>, you "
       "will reset all log information for this account to zero. </span></div>\n<div class=\"buttons\">";
  s += ask + hidden_field("ACTION", "confirmremove") +
       "<input type=submit class=\"danger\" value=\"Remove This Account\"></form><span><b>Remove This "
       "Account</b> will simply remove the account from the administration center and all rotations.  All log "
       "information will remain intact.  If you wish to restore an old account, use RESTORE.</span></div>\n";
  return s + "</section>\n";
}

}  // namespace

std::string account_form_page(const AccountFormValues& f, bool is_new, const FieldMessages& messages) {
  std::string page;
  if (is_new) {
    page = page_start("Administrative Center: Create a New Portfolio", fit_popup_script());
    page += page_heading("New Account") + problems_box(messages) + form_start();
    page += "<table class=\"form-table\">\n";
    page += text_row(messages, "USERNAME", "USERNAME", 20, f.name,
                     "required maxlength=\"39\" autocomplete=\"off\" spellcheck=\"false\" aria-describedby=\"" +
                         field_id("USERNAME") + "-hint\"",
                     verify_hidden() + "<span class=\"hint\" id=\"" + field_id("USERNAME") +
                         "-hint\">Up to 39 characters; a blank becomes _.</span>");
    page += form_rows(f, messages, true, hidden_field("ACTION", "NEW"));
    page += "</table>\n" + submit_bar("Submit New Portfolio") + "</form>\n" + page_end();
    return page;
  }
  const std::string script = "<script>\n" +
                             popup_function("runSubmitview", "form, button, target, file", VIEW_WINDOW_FEATURES) +
                             "</script>\n" + fit_popup_script();
  page = page_start("Administrative Center: Edit Portfolio", script);
  page += page_heading("Edit Account Information");
  page += "<div class=\"buttons\"><h2 class=\"account-name\">" + html_escape(f.name) + "</h2>" + view_control(f.name) +
          "</div>\n";
  page += problems_box(messages) + form_start() + "<table class=\"form-table\">\n";
  page += form_rows(f, messages, false, hidden_field("USERNAME", f.name) + verify_hidden());
  page += "</table>\n" + submit_bar("Submit Modified Portfolio") + "</form>\n";
  page += additional_options(f.name) + page_end();
  return page;
}
