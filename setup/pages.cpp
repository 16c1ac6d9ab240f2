// pages.cpp: the wizard's page frame and its ten pages.
//
// Every page is a GET form that calls setup.exe again with the next page's
// number in ACTION and the values gathered so far in hidden fields. Each
// value is written quoted and escaped, so a path with a space, a quote or a
// "<" reaches the next page whole and can add nothing to the page.
#include "setup.h"

#include "request.h"

#include <cctype>
#include <cstdio>

WizardValues carried_values, offered_values;

CarriedField carried[CARRIED_COUNT] = {
    {"LOGS", &WizardValues::data_directory, false},
    {"ABS_ADD", &WizardValues::program_address, false},
    {"LOGO", &WizardValues::logo_url, false},
    {"GRAPHBAR", &WizardValues::graph_bar_url, false},
    {"REDIRECT", &WizardValues::click_program_path, false},
    {"ABS_BANNER", &WizardValues::banner_directory, false},
};

namespace {

// The capacity of the settings that global.dat holds (the readers cut a
// longer line); the click program's path is read back with 199.
std::size_t capacity_of(std::string WizardValues::*value) {
  return value == &WizardValues::click_program_path ? NAME_CAPACITY : SETTING_CAPACITY;
}

std::string image(const std::string& file) { return html_escape(setup_settings.images + file); }

std::string img_tag(const std::string& file, int width, int height) {
  return "<img src=\"" + image(file) + "\" width=\"" + std::to_string(width) + "\" height=\"" +
         std::to_string(height) + "\" border=\"0\" alt=\"\">";
}

std::string hidden(const std::string& name, const std::string& value) {
  return "<input type=\"hidden\" name=\"" + name + "\" value=\"" + html_escape(value) + "\">\n";
}

void form_start(const char* action) {
  emit("<form method=\"GET\" action=\"setup.exe\">\n");
  emit(hidden("ACTION", action));
}

// The bottom row of the frame, with the NEXT button that submits the form
// the page left open; then the end of that form and of the document.
void frame_bottom() {
  emit("<tr>\n<td>" + img_tag("bottom_left.png", 209, 55) + "</td>\n<td>" + img_tag("bottom_middle.png", 93, 72) +
      "<input type=\"image\" src=\"" + image("next.png") +
      "\" value=\"NEXT\" alt=\"NEXT\" width=\"81\" height=\"72\" border=\"0\">" + "<a href=\"" +
      html_escape(setup_settings.home_page) + "\">" + img_tag("home.png", 92, 72) + "</a></td>\n</tr>\n");
  emit("<tr>\n<td colspan=\"2\"></form></td>\n</tr>\n</table>\n</center>\n</body>\n</html>\n");
}

// Pages 2 to 7: a prompt, the text field with the offered default, the
// carried fields and an optional example line.
struct Question {
  const char* next_action;
  const char* prompt;  // HTML
  const char* field;
  std::string WizardValues::*offered;
  int size;
  int carried_count;
  const char* example;  // nullptr: no example line
};

void ask(const Question& q) {
  emit("<table width=\"250\">\n<tr>\n<td><font face=\"Arial, Helvetica\">\n");
  emit(q.prompt);
  form_start(q.next_action);
  emit("<input type=\"text\" name=\"" + std::string(q.field) + "\" size=\"" + std::to_string(q.size) +
      "\" value=\"" + html_escape(offered_values.*q.offered) + "\">\n");
  print_carried(q.carried_count);
  if (q.example) emit(std::string("<br><font size=\"1\">EX:&nbsp;") + q.example + "</font>\n");
  emit("</font></td>\n</tr>\n</table>\n");
}

// A link only to an address of the web: http:// or https://, or a path of
// this site. Anything else the request brought is shown as text: another
// scheme ("javascript:"), and "//host/..." or "/\\host/...", which browsers
// read as an address on another host. A control byte never reaches a link
// either: browsers drop tabs and line ends from an address ("/<tab>/host").
bool is_web_address(const std::string& url) {
  if (has_control_byte(url)) return false;
  std::string head = url.substr(0, 8);
  for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (head.starts_with("http://") || head.starts_with("https://")) return true;
  return url.size() >= 2 && url[0] == '/' && url[1] != '/' && url[1] != '\\';
}

}  // namespace

void take_field(int index) {
  CarriedField& f = carried[index];
  auto value = parse(f.field);
  f.present = value.has_value();
  if (!value) return;
  // A line end would split the value over two lines of global.dat.
  std::string v = value->substr(0, value->find_first_of("\r\n"));
  if (v.size() > capacity_of(f.value)) v.resize(capacity_of(f.value));
  carried_values.*f.value = v;
}

void take_carried(int count) {
  for (int i = 0; i < count && i < CARRIED_COUNT; ++i) take_field(i);
}

void print_carried(int count) {
  for (int i = 0; i < count && i < CARRIED_COUNT; ++i) {
    if (carried[i].present) emit(hidden(carried[i].field, carried_values.*carried[i].value));
  }
}

void upper_half() {
  emit("<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">\n"
      "<title>Quenby Software Setup</title>\n</head>\n");
  emit("<body background=\"" + image("background.png") + "\">\n");
  emit("<font face=\"Arial, Helvetica\" size=\"6\" color=\"#FFFFFF\"><b><i>Quenby 3.0J Setup</i></b></font><br>\n"
      "<hr>\n");
  emit("<center>\n<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\" bgcolor=\"#C0C0C0\">\n<tr>\n"
      "<td rowspan=\"2\" valign=\"top\">" +
      img_tag("left_top.png", 209, 24) + "<br>" + img_tag("left_main.png", 209, 274) + "</td>\n<td valign=\"top\">" +
      img_tag("top_right.png", 266, 82) + "</td>\n</tr>\n<tr>\n<td align=\"center\" valign=\"top\" height=\"199\">\n");
}

void lower_half() {
  emit("</td>\n</tr>\n");
  frame_bottom();
}

void welcome_page() {
  emit("<table width=\"250\">\n<tr>\n<td><font face=\"Arial, Helvetica\">\n"
      "<b>Welcome!</b><br>\n"
      "This wizard sets up your ad rotation in eight short steps:\n"
      "where the data files live, where the programs and images are\n"
      "reached, and where the banners are kept.<br><br>\n"
      "Click <b>NEXT</b> to begin.\n"
      "</font></td>\n</tr>\n</table>\n");
  form_start("2");
  emit("</td>\n</tr>\n");
  frame_bottom();
}

void ask_data_directory() {
  ask({"3", "<b>Configuration</b><br>\nEnter the full system path for your Quenby logs directory:\n", "LOGS",
       &WizardValues::data_directory, 32, 0, "c:/website/cgi-bin/logs/"});
}

void ask_program_address() {
  ask({"4", "<b>Configuration</b><br>\nEnter the full url for your cgi-bin:\n", "ABS_ADD", &WizardValues::program_address, 32, 1,
       "http://www.example.com/cgi-bin/"});
}

void ask_logo_url() {
  ask({"5", "Enter the full URL for the\nQuenby LOGO on your server.\n<b>(qbsmall.gif)</b>\n", "LOGO", &WizardValues::logo_url,
       32, 2, ""});
}

void ask_graph_bar_url() {
  ask({"6", "Enter the full URL for the\ngraph image on your server.\n<b><font size=\"1\">(graphbar.gif)</font></b>\n",
       "GRAPHBAR", &WizardValues::graph_bar_url, 32, 3, nullptr});
}

void ask_click_program_path() {
  ask({"7", "Enter the virtual path for\nthe redirect.exe script on your server.\n", "REDIRECT", &WizardValues::click_program_path, 32,
       4, "/cgi-bin/redirect.exe"});
}

void ask_banner_directory() {
  ask({"8", "Enter the system PATH for\nyour banners directory.\n", "ABS_BANNER", &WizardValues::banner_directory, 33, 5,
       "c:/website/docs/banners/"});
}

void summary_page() {
  static const char* const labels[CARRIED_COUNT] = {"LOGS:",        "cgi-bin:",      "qbsmall.gif:",
                                                    "graphbar.gif:", "redirect.exe:", "banners:"};
  emit("<table width=\"250\">\n<tr>\n<td><font face=\"Arial, Helvetica\">\n<b>SUMMARY:</b><br>\n");
  for (int i = 0; i < CARRIED_COUNT; ++i) {
    emit("<b>" + std::string(labels[i]) + "</b> " + html_escape(carried_values.*carried[i].value) + "<br>\n");
  }
  emit("<br>Hit <b>NEXT</b> to record this information and\ncomplete your configuration.\n"
      "</font></td>\n</tr>\n</table>\n");
  form_start("9");
  print_carried(CARRIED_COUNT);
  emit("</td>\n</tr>\n");
  frame_bottom();
}

void installed_page(const std::string& verification_code) {
  emit("<table width=\"250\">\n<tr>\n<td><font face=\"Arial, Helvetica\" size=\"2\">\n"
      "Global.dat file successfully created.\n<hr width=\"100%\">\n"
      "Your verification code is:\n<center><b>" +
      html_escape(verification_code) +
      "</b></center>\nwhich you'll need to login to your ad center.\n<hr width=\"100%\">\n"
      "Instructions for usage can be found at the Quenby\nSoftware homepage (<a href=\"" +
      html_escape(setup_settings.home_page) + "\">" + html_escape(setup_settings.home_page) +
      "</a>).<br><br>\n"
      "You can re-run setup at any time to change your configurations\n"
      "-- although you may want to rename this script to prevent mischief.\n"
      "</font></td>\n</tr>\n</table>\n");
  form_start("10");
  print_carried(CARRIED_COUNT);
}

void closing_page() {
  const std::string admin = carried_values.program_address + "halvik.exe";
  const std::string link = is_web_address(admin)
                               ? "<a href=\"" + html_escape(admin) + "\">" + html_escape(admin) + "</a>"
                               : html_escape(admin);
  emit("<table width=\"240\">\n<tr>\n<td><font face=\"Arial, Helvetica\" size=\"2\">\n"
      "You should now\nbe able to successfully enter your administration center with the URL:\n" +
      link +
      "<br><br>\n"
      "You will find some sample\naccounts already setup for you.\n&nbsp;Take a look through the ad center\n"
      "and get a feel for how the software works.<br><br>\n"
      "The Quenby Software site\ncontains many helpful pages to get you started.<br><br>\n"
      "Thanks again for choosing\n<b>Quenby Software</b>\nto manage your web site advertising!\n"
      "</font></td>\n</tr>\n</table>\n");
  emit("</td>\n</tr>\n<tr>\n<td colspan=\"2\">" + img_tag("closing.png", 476, 56) +
      "</td>\n</tr>\n</table>\n</center>\n</body>\n</html>\n");
}

void creation_failed(const std::string& message, const char* next_action) {
  emit("<table width=\"250\">\n<tr>\n<td><font face=\"Arial, Helvetica\">\n" + html_escape(message) + "\n");
  form_start(next_action);
  print_carried(CARRIED_COUNT);
  emit("</font></td>\n</tr>\n</table>\n");
  lower_half();
}
