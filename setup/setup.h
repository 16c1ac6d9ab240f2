// setup.h: the setup wizard, a page-by-page form that collects the six
// installation settings and, at step 9, writes global.dat, the verification
// file and a fresh data directory with two sample accounts.
//
// The wizard keeps no state between its pages: every value gathered so far
// travels along in hidden form fields (the carried fields) until step 9.
#pragma once

#include <optional>
#include <string>

// The six settings of an installation that the wizard asks for, in the
// order it asks (the form field of each in the comment); global.dat holds
// them (settings.h).
struct WizardValues {
  std::string data_directory;      // LOGS: system path of the data directory (LOG_PATH)
  std::string program_address;     // ABS_ADD: URL of the CGI directory (ABS_ADDRESS)
  std::string logo_url;            // LOGO: URL of the product logo (QUENBY_LOGO)
  std::string graph_bar_url;       // GRAPHBAR: URL of the statistics bar image (GRAPH_IMAGE)
  std::string click_program_path;  // REDIRECT: virtual path of redirect.exe (REDIRECT_VIRTUAL_URL_PATH)
  std::string banner_directory;    // ABS_BANNER: system path of the banners (ABS_BANNER)
};
// The values the request carried; each is empty until the request carries
// its field.
extern WizardValues carried_values;
// The values offered as defaults: global.dat's, or the fresh-install ones.
extern WizardValues offered_values;

// The carried fields in the order every form sends them.
constexpr int CARRIED_COUNT = 6;
struct CarriedField {
  const char* field;                  // the form field's name
  std::string WizardValues::*value;   // the value it carries
  bool present;                       // the request carried it
};
extern CarriedField carried[CARRIED_COUNT];

// Takes carried field `index` from the request, cut at its first line end
// and at its setting's capacity.
void take_field(int index);
// take_field for the first `count` carried fields.
void take_carried(int count);
// Prints a hidden field for each of the first `count` carried fields that
// the request had (every value quoted and escaped).
void print_carried(int count);

// The settings file of the wizard itself (setup.conf beside the program,
// described in docs/setup.md). A key the file does not set keeps the
// default below; the secrets are then empty until choose_initial_secrets.
struct SetupSettings {
  std::string verification_code;  // initial code of a new verify.dat
  std::string blank_password;     // blank.pas
  std::string quenby_password;    // Quenby.pas
  std::string address_prefix = "127.0.0.1";  // line 3 of a new or converted verify.dat
  // The data directory while global.dat is missing: offered on page 2, and
  // its verify.dat guards the wizard. Ends in "/".
  std::string data_directory = "logs/";
  // URL path (or URL) of the wizard's images, ends in "/"; by default
  // images/setup/ beside the program directory's URL.
  std::string images;
  std::string home_page = "/";               // the frame's home-page link, the accounts' click-through
  // What pages 3 to 7 offer while global.dat is missing; empty: the example
  // values. The three URLs, given as paths of this site, are completed with
  // the address the wizard was reached at.
  std::string programs_url, logo_url, graph_url, redirect_path, banners_directory;
};
extern SetupSettings setup_settings;
extern const char* const SETUP_SETTINGS_FILE;
// Reads SETUP_SETTINGS_FILE from the working directory; a missing file
// leaves every key at its default. Always 1.
int load_setup_settings();
// Fills the code and the two passwords that the settings file does not set
// with random ones, so no installation ships a guessable secret.
void choose_initial_secrets();
// A random text of `length` letters and digits.
std::string random_text(int length);

// Authorisation once verify.dat exists (authorization.cpp).
// True unless data_dir + "verify.dat" is certainly absent.
bool verify_file_present(const std::string& data_dir);
// Judges the request against the verification code of data_dir. Returns 1
// when the request may go on (no code there, or the cookie presents it);
// otherwise it has printed the whole answer (the login form, or the
// "ENTER SETUP" step) and returns 0.
int authorize_request(const std::string& data_dir);

// The page frame and the pages (pages.cpp), by the step (ACTION) that
// shows them.
void upper_half();
void lower_half();
void welcome_page();                  // no ACTION
void ask_data_directory();            // 2
void ask_program_address();           // 3
void ask_logo_url();                  // 4
void ask_graph_bar_url();             // 5
void ask_click_program_path();        // 6
void ask_banner_directory();          // 7
void summary_page();                  // 8
// 9, after the installation was written: the verification code to log in
// with, and a notice when the audit log did not take the installation's
// line (`recorded` false).
void installed_page(const std::string& verification_code, bool recorded);
void closing_page();                  // 10
// The message of a creator that failed, with the form that repeats step 9.
// `next_action` is the ACTION its NEXT button sends.
void creation_failed(const std::string& message, const char* next_action);

// Step 9 (creation.cpp). prepare_installation takes and cleans the six
// values; create_installation runs the creators and prints the installed
// page or the failure, and tells which.
void prepare_installation();
enum class Creation { created, failed };
Creation create_installation();

// The creators (files.cpp). All write into the carried data directory,
// except global.dat, which goes into the working directory.
int create_blank();
int create_quenby();
int create_global();
std::string create_other_files();
// A verify.dat of an older version, whose line 1 holds the code plain or
// scrambled, rewritten with the code hashed: a plain one also gets the
// address check off with the default prefix, a scrambled one keeps its
// lines 2 and 3. Returns the code it held, for page 9; nullopt when the
// file was left alone (hashed already, empty, missing).
std::optional<std::string> check_verify();
