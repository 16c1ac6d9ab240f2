// pages.cpp: the wizard's page frame and its ten pages.
//
// Every page is a GET form that calls setup.exe again with the next page's
// number in ACTION and the values gathered so far in hidden fields. Each
// value is written quoted and escaped, so a path with a space, a quote or a
// "<" reaches the next page whole and can add nothing to the page.
#include "setup.h"

#include "page_frame.h"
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
         std::to_string(height) + "\" alt=\"\">";
}

// The page's one form is open (form_start) until close_form.
bool form_open = false;

void close_form() {
  if (form_open) emit("</form>\n");
  form_open = false;
}

std::string hidden(const std::string& name, const std::string& value) {
  return "<input type=\"hidden\" name=\"" + name + "\" value=\"" + html_escape(value) + "\">\n";
}

// The NEXT button of the bottom row submits this form from outside it.
void form_start(const char* action) {
  emit("<form method=\"GET\" action=\"setup.exe\" id=\"wizard-form\">\n");
  emit(hidden("ACTION", action));
  form_open = true;
}

// The bottom row of the frame, with the NEXT button that submits the
// page's form; then the end of the frame and of the document.
void frame_bottom() {
  close_form();
  emit("</div>\n<div class=\"wizard-bottom\">" + img_tag("bottom_left.png", 209, 55) + img_tag("bottom_middle.png", 93, 72) +
       "<input type=\"image\" form=\"wizard-form\" src=\"" + image("next.png") +
       "\" value=\"NEXT\" alt=\"NEXT\" width=\"81\" height=\"72\">" + "<a href=\"" +
       html_escape(setup_settings.home_page) + "\">" + "<img src=\"" + image("home.png") +
       "\" width=\"92\" height=\"72\" alt=\"Quenby Software home page\"></a></div>\n");
  emit("</div>\n</main>\n" + document_end());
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
  emit("<div class=\"question\">\n<p><label for=\"f-" + std::string(q.field) + "\">");
  emit(q.prompt);
  emit("</label></p>\n");
  form_start(q.next_action);
  emit("<input type=\"text\" id=\"f-" + std::string(q.field) + "\" name=\"" + std::string(q.field) +
       "\" size=\"" + std::to_string(q.size) + "\" value=\"" + html_escape(offered_values.*q.offered) + "\">\n");
  print_carried(q.carried_count);
  if (q.example) emit(std::string("<p class=\"hint\">EX:&nbsp;") + q.example + "</p>\n");
  close_form();
  emit("</div>\n");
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
  emit(document_start("Quenby Software Setup", "<style>body{background:#dfe6ee url(\"" + image("background.png") +
                                                 "\")}</style>\n"));
  emit("<main>\n<div class=\"wizard\">\n<h1 class=\"wizard-title\"><b><i>Quenby 3.0J Setup</i></b></h1>\n");
  emit("<div class=\"wizard-art\">" + img_tag("left_top.png", 209, 24) + img_tag("top_right.png", 266, 82) + "</div>\n");
  emit("<div class=\"wizard-content\">\n");
}

void lower_half() { frame_bottom(); }

void welcome_page() {
  emit("<div class=\"question\">\n"
      "<p><b>Welcome!</b><br>\n"
      "This wizard sets up your ad rotation in eight short steps:\n"
      "where the data files live, where the programs and images are\n"
      "reached, and where the banners are kept.<br><br>\n"
      "Click <b>NEXT</b> to begin.</p>\n"
      "</div>\n");
  form_start("2");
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
  ask({"6", "Enter the full URL for the\ngraph image on your server.\n<b><small>(graphbar.gif)</small></b>\n",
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
  emit("<div class=\"question\">\n<p><b>SUMMARY:</b><br>\n");
  for (int i = 0; i < CARRIED_COUNT; ++i) {
    emit("<b>" + std::string(labels[i]) + "</b> " + html_escape(carried_values.*carried[i].value) + "<br>\n");
  }
  emit("<br>Hit <b>NEXT</b> to record this information and\ncomplete your configuration.</p>\n"
      "</div>\n");
  form_start("9");
  print_carried(CARRIED_COUNT);
  frame_bottom();
}

void installed_page(const std::string& verification_code, bool recorded) {
  const std::string unrecorded =
      recorded ? ""
               : "<p class=\"problem\" role=\"status\">The installation was made, but its entry in the audit log "
                 "(audit.log in the LOGS directory) could not be written; the web server's error log says why. "
                 "Please make sure the LOGS (" +
                     html_escape(carried_values.data_directory) + ") directory has full writing permissions.</p>\n";
  emit("<div class=\"question\">\n<p>"
      "Global.dat file successfully created.</p>\n" + unrecorded + "<hr>\n<p>"
      "Your verification code is:</p>\n<p class=\"code-shown\"><b>" +
      html_escape(verification_code) +
      "</b></p>\n<p>which you'll need to login to your ad center.</p>\n<hr>\n<p>"
      "Instructions for usage can be found at the Quenby\nSoftware homepage (<a href=\"" +
      html_escape(setup_settings.home_page) + "\">" + html_escape(setup_settings.home_page) +
      "</a>).<br><br>\n"
      "You can re-run setup at any time to change your configurations\n"
      "-- although you may want to rename this script to prevent mischief.</p>\n"
      "</div>\n");
  form_start("10");
  print_carried(CARRIED_COUNT);
}

void closing_page() {
  const std::string admin = carried_values.program_address + "halvik.exe";
  const std::string link = is_web_address(admin)
                               ? "<a href=\"" + html_escape(admin) + "\">" + html_escape(admin) + "</a>"
                               : html_escape(admin);
  emit("<div class=\"question\">\n<p>"
      "You should now\nbe able to successfully enter your administration center with the URL:\n" +
      link +
      "<br><br>\n"
      "You will find some sample\naccounts already setup for you.\n&nbsp;Take a look through the ad center\n"
      "and get a feel for how the software works.<br><br>\n"
      "The Quenby Software site\ncontains many helpful pages to get you started.<br><br>\n"
      "Thanks again for choosing\n<b>Quenby Software</b>\nto manage your web site advertising!</p>\n"
      "</div>\n");
  emit("</div>\n<div class=\"wizard-bottom\">" + img_tag("closing.png", 476, 56) + "</div>\n</div>\n</main>\n" +
       document_end());
}

void creation_failed(const std::string& message, const char* next_action) {
  emit("<div class=\"question\">\n<p role=\"alert\">" + html_escape(message) + "</p>\n");
  form_start(next_action);
  print_carried(CARRIED_COUNT);
  close_form();
  emit("</div>\n");
  lower_half();
}
