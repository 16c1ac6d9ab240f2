// main.cpp: the ad server's request flow.
#include "zepra.h"

#include "data_files.h"
#include "request.h"
#include "settings.h"

namespace {

// The web server takes no notice of how the ad server exits; it has always
// exited with 1, whatever it printed.
constexpr int ZEPRA_EXIT_STATUS = 1;

}  // namespace

int main(int argc, char** argv) {
  load_global_variables();
  const Settings& installation = settings();
  std::string answer, group;
  if (argc > 1) {
    group = argv[1];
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
  write_answer(answer);
  return ZEPRA_EXIT_STATUS;
}
