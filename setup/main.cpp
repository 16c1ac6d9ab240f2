// main.cpp: the setup wizard's request flow.
//
// The wizard reads global.dat itself, only for the values it offers as
// defaults and for the data directory whose verify.dat decides the access.
// It always works in the cookie mode.
#include "setup.h"

#include "common.h"

namespace {

// The defaults of a fresh installation: those of setup.conf (a package
// gives its own layout's there), else values on an example host that the
// operator replaces. The data directory is setup.conf's, else "logs/": its
// verify.dat, if it has one, guards the wizard while global.dat is missing.
void offer_fresh_defaults() {
  const SetupSettings& s = setup_settings;
  const auto or_example = [](const std::string& set, const char* example) { return set.empty() ? example : set; };
  logs_default = s.data_directory;
  graphbar_default = or_example(s.graph_url, "http://www.example.com/graphbar.gif");
  logo_default = or_example(s.logo_url, "http://www.example.com/qbsmall.gif");
  redirect_default = or_example(s.redirect_path, "/cgi-bin/redirect.exe");
  abs_banner_default = or_example(s.banners_directory, "c:/website/docs/banners/");
  abs_add_default = or_example(s.programs_url, "http://www.example.com/cgi-bin/");
}

// The first seven lines of global.dat, in file order; line 4 is never
// offered.
void read_offered_defaults() {
  auto lines = read_lines("global.dat");
  if (!lines) {
    offer_fresh_defaults();
  } else {
    std::string dropped;
    std::string* targets[] = {&logs_default, &graphbar_default,   &logo_default,   &dropped,
                              &redirect_default, &abs_banner_default, &abs_add_default};
    for (std::size_t i = 0; i < std::size(targets); ++i) {
      std::string value = i < lines->size() ? (*lines)[i] : "";
      cut_to(value, SETTING_CAPACITY);
      *targets[i] = remove_ret(value);
    }
  }
  LOG_PATH = logs_default;
}

// Step 9, after the request passed the code of the installed data
// directory: takes the new installation's values, and answers with a refusal
// (returning false) when that step may not go on.
bool creation_allowed() {
  prepare_installation();
  // A data directory that already has a code of its own is rewritten only
  // by whoever presents that code: step 9 shows it on page 9.
  if (logs != LOG_PATH && !authorize_request(logs)) return false;
  // The wizard's forms are GET forms: another site's page could start
  // step 9 with an image tag. Once a code guards the installation, only
  // the wizard's own pages may.
  if ((verify_file_present(LOG_PATH) || verify_file_present(logs)) && request_from_other_origin()) {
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
  load_setup_settings();
  read_offered_defaults();
  const auto action = parse("ACTION");
  const bool closing = action && *action == "10";
  const bool creating = action && *action == "9";
  // The closing page only shows information.
  if (!closing && !authorize_request(LOG_PATH)) return 1;
  if (creating && !creation_allowed()) return 1;
  emit(HTML_HEADER);
  upper_half();
  if (!action) {
    page1();
    return 1;
  }
  // ACTION "3" to "7": the page asks for one value and carries those before.
  static const Page questions[] = {page2, page3, page4, page5, page6, page7};
  const std::string& a = *action;
  if (a.size() == 1 && a[0] >= '2' && a[0] <= '7') {
    const int n = a[0] - '0';
    take_carried(n - 2);
    questions[n - 2]();
    lower_half();
  } else if (a == "8") {
    take_carried(CARRIED_COUNT);
    page8();
  } else if (creating) {
    return create_installation();
  } else if (closing) {
    take_field(1);
    add_slash(abs_add);
    page10();
  }
  // Any other ACTION: the top of the frame is all there is.
  return 1;
}
