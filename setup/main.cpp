// main.cpp: the setup wizard's request flow.
//
// The wizard reads global.dat itself, only for the values it offers as
// defaults and for the data directory whose verify.dat decides the access.
// It always works in the cookie mode.
#include "setup.h"

#include "page_frame.h"

#include "data_files.h"
#include "records.h"
#include "request.h"
#include "settings.h"
#include "verification.h"

namespace {

// The wizard's exit statuses, as they have always been: the web server takes
// no notice of them. 1 after every page shown, refusals included; 0 when
// step 9 could not write the installation.
constexpr int EXIT_PAGE_SHOWN = 1;
constexpr int EXIT_CREATION_FAILED = 0;

// The defaults of a fresh installation: those of setup.conf (a package
// gives its own layout's there), else values on an example host that the
// operator replaces. The data directory is setup.conf's, else "logs/": its
// verify.dat, if it has one, guards the wizard while global.dat is missing.
WizardValues fresh_defaults() {
  const SetupSettings& s = setup_settings;
  const auto or_example = [](const std::string& set, const char* example) { return set.empty() ? example : set; };
  WizardValues v;
  v.data_directory = s.data_directory;
  v.graph_bar_url = or_example(s.graph_url, "http://www.example.com/graphbar.gif");
  v.logo_url = or_example(s.logo_url, "http://www.example.com/qbsmall.gif");
  v.click_program_path = or_example(s.redirect_path, "/cgi-bin/redirect.exe");
  v.banner_directory = or_example(s.banners_directory, "c:/website/docs/banners/");
  v.program_address = or_example(s.programs_url, "http://www.example.com/cgi-bin/");
  return v;
}

// The values of global.dat, when there is one (its line 4 is never
// offered), else those of a fresh installation.
WizardValues installed_values() {
  const auto lines = read_lines(global_settings_file());
  if (!lines) return fresh_defaults();
  const Settings s = parse_global_settings(*lines);
  WizardValues v;
  v.data_directory = s.LOG_PATH;
  v.graph_bar_url = s.GRAPH_IMAGE;
  v.logo_url = s.QUENBY_LOGO;
  v.click_program_path = s.REDIRECT_VIRTUAL_URL_PATH;
  v.banner_directory = s.ABS_BANNER;
  v.program_address = s.ABS_ADDRESS;
  return v;
}

// Step 9, after the request passed the code of the installed data
// directory `installed`: takes the new installation's values, and answers
// with a refusal (returning false) when that step may not go on.
bool creation_allowed(const std::string& installed) {
  prepare_installation();
  const std::string& target = carried_values.data_directory;
  // A data directory that already has a code of its own is rewritten only
  // by whoever presents that code: step 9 shows it on its page.
  if (target != installed && !authorize_request(target)) return false;
  // The wizard's forms are GET forms: another site's page could start
  // step 9 with an image tag. Once a code guards the installation, only
  // the wizard's own pages may.
  if ((verify_file_present(installed) || verify_file_present(target)) && request_from_other_origin()) {
    print_error_page("Request refused", "This request did not come from the setup pages.  Nothing was changed.");
    return false;
  }
  return true;
}

using Page = void (*)();

}  // namespace

int main() {
  begin_admin_program("setup");
  get_query();
  // Every answer is collected whole, so that it declares the character set
  // of its bytes (page_frame.h); it is sent when main returns.
  begin_page_capture();
  struct SendAnswer {
    ~SendAnswer() { end_page_capture(); }
  } send_answer;
  load_setup_settings();
  offered_values = installed_values();
  // The data directory of the installation as it stands (or as it would
  // be without global.dat): its verify.dat guards the wizard.
  const std::string installed = offered_values.data_directory;
  const auto action = parse("ACTION");
  const bool closing = action && *action == "10";
  const bool creating = action && *action == "9";
  // The closing page only shows information.
  if (!closing && !authorize_request(installed)) return EXIT_PAGE_SHOWN;
  if (creating && !creation_allowed(installed)) return EXIT_PAGE_SHOWN;
  emit(HTML_HEADER);
  upper_half();
  if (!action) {
    welcome_page();
    return EXIT_PAGE_SHOWN;
  }
  // ACTION "2" to "7": the page asks for one value and carries those before.
  static const Page questions[] = {ask_data_directory,    ask_program_address,    ask_logo_url,
                                   ask_graph_bar_url,     ask_click_program_path, ask_banner_directory};
  const std::string& a = *action;
  if (a.size() == 1 && a[0] >= '2' && a[0] <= '7') {
    const int n = a[0] - '0';
    take_carried(n - 2);
    questions[n - 2]();
    lower_half();
  } else if (a == "8") {
    take_carried(CARRIED_COUNT);
    summary_page();
  } else if (creating) {
    return create_installation() == Creation::created ? EXIT_PAGE_SHOWN : EXIT_CREATION_FAILED;
  } else if (closing) {
    take_field(1);
    add_slash(carried_values.program_address);
    closing_page();
  }
  // Any other ACTION: the frame holds no page.
  else {
    emit("<p>There is no such page of the setup wizard. <a href=\"setup.exe\">Start again</a>.</p>\n</div>\n</div>\n</main>\n" +
         document_end());
  }
  return EXIT_PAGE_SHOWN;
}
