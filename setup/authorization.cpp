// authorization.cpp: the wizard's access once an installation has a
// verification code.
//
// Without verify.dat anybody may run the wizard: it is a fresh
// installation. Once the file exists, every request but the closing page
// must present the code in the X10X cookie. The wizard always works in the
// cookie mode; none of its pages carries the code.
#include "setup.h"

#include "common.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

// The login form; it sets the cookie through the "ENTER SETUP" step.
void print_authorization_page() {
  out(HTML_HEADER);
  out("You do not have authorization for this command\n<p>&nbsp;</p>\n<p>&nbsp;</p>\n<p>&nbsp;</p>\n");
  out("<center>\n<table border=\"1\">\n<tr>\n<td>\n<form method=\"POST\" action=\"setup.exe\">\n"
      "<b>PASSWORD</b> <input type=\"password\" name=\"PASSWORD\" size=\"20\" value=\"\">\n"
      "<input type=\"hidden\" name=\"SETVERIFY\" value=\"true\">\n</td>\n</tr>\n<tr>\n<td align=\"center\">"
      "<input type=\"submit\" value=\"Submit\">\n</form>\n</td>\n</tr>\n</table>\n</center>\n");
}

// Sets the cookie to the typed code without comparing it: the request that
// follows the link is judged like any other.
void print_enter_setup() {
  std::string typed = parse_or_empty("PASSWORD");
  if (typed.size() > 299) typed.resize(299);
  out(x10x_cookie_line(typed, /*with_path=*/false));
  out(HTML_HEADER);
  out("<a href=\"setup.exe\">ENTER SETUP</a>\n");
}

}  // namespace

bool verify_file_present(const std::string& data_dir) {
  struct stat st {};
  if (::stat((data_dir + "verify.dat").c_str(), &st) == 0) return true;
  // A file that is there but cannot be reached still guards the
  // installation; only a file that is certainly absent opens the wizard.
  return errno != ENOENT && errno != ENOTDIR;
}

int authorize_request(const std::string& data_dir) {
  if (!verify_file_present(data_dir)) return 1;
  LOG_PATH = data_dir;
  if (check_cookie() == 0) return 1;
  if (parse_or_empty("SETVERIFY") == "true") {
    print_enter_setup();
  } else {
    print_authorization_page();
  }
  return 0;
}
