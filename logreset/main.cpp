// main.cpp: the log reset (quist). Erases one account's logs and sends the
// administrator back to the main accounts table.
#include "answers.h"
#include "common.h"
#include "erase_logs.h"

int main() {
  get_query();
  load_global_variables();
  load_javascript();
  std::optional<std::string> USERNAME = parse("USERNAME");
  if (!admin_request_allowed()) return 0;
  // Without an account, or with a name that could point outside the data
  // directory, nothing is erased; the answer is the same.
  if (USERNAME && is_plain_name(*USERNAME)) erase_logs(*USERNAME);
  if (javascript) print_reload_page("");
  else print_location_main();
  return 0;
}
