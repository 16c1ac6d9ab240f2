// main.cpp: the ad server's request flow.
#include "zepra.h"

#include "data_files.h"
#include "page_view_program.h"
#include "request.h"
#include "settings.h"

namespace {

// The web server takes no notice of how the ad server exits; it has always
// exited with 1, whatever it printed.
constexpr int ZEPRA_EXIT_STATUS = 1;

// The ad server's answer: for a page's include, the header and the banner
// of the page's group; for a group named on the command line (`argument`),
// the banner alone.
std::string ad_server_answer(const char* argument) {
  const Settings& installation = settings();
  std::string answer, group;
  if (argument) {
    group = argument;
    // A web server passes a query string without "=" as the argument; such
    // a value must not name a file outside the data directory.
    if (!is_plain_name(group)) group = DEFAULT_GROUP;
  } else {
    answer = installation.ZEPRA_HEADER + "\n\n";
    group = get_group_name();
  }
  // The comment shows the group in the page source; escaping keeps a
  // group name from closing the comment.
  answer += "\n<!-- GROUP=" + html_escape(group) + "-->\n";
  answer += send_ad_html(installation, get_random_ad(group));
  return answer;
}

}  // namespace

int main(int argc, char** argv) {
  const char* argument = argc > 1 ? argv[1] : nullptr;
  return run_page_view_program([&] { return PageAnswer(ad_server_answer(argument)); }, ZEPRA_EXIT_STATUS);
}
