// authorization.cpp: the wizard's access once an installation has a
// verification code.
//
// Without verify.dat anybody may run the wizard: it is a fresh
// installation. Once the file exists, every request but the closing page
// must present the code in the X10X cookie. The wizard always works in the
// cookie mode; none of its pages carries the code.
#include "setup.h"

#include "data_files.h"
#include "request.h"
#include "verification.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// The login form; it sets the cookie through the "ENTER SETUP" step.
void print_authorization_page() {
  emit(HTML_HEADER);
  emit("You do not have authorization for this command\n<p>&nbsp;</p>\n<p>&nbsp;</p>\n<p>&nbsp;</p>\n");
  emit("<center>\n<table border=\"1\">\n<tr>\n<td>\n<form method=\"POST\" action=\"setup.exe\">\n"
      "<b>PASSWORD</b> <input type=\"password\" name=\"PASSWORD\" size=\"20\" value=\"\">\n"
      "<input type=\"hidden\" name=\"SETVERIFY\" value=\"true\">\n</td>\n</tr>\n<tr>\n<td align=\"center\">"
      "<input type=\"submit\" value=\"Submit\">\n</form>\n</td>\n</tr>\n</table>\n</center>\n");
}

// The cookie that earlier versions of this step set without a path: the
// browser kept it for the wizard's directory only, where it hid the cookie
// of the administration center. Expired here, so that one X10X is left.
std::string expire_directory_cookie() {
  const char* script = std::getenv("SCRIPT_NAME");
  std::string dir = script ? script : "";
  auto slash = dir.rfind('/');
  if (slash == std::string::npos || slash == 0) return "";
  dir.resize(slash);
  if (cookie_escape(dir) != dir) return "";
  return "Set-Cookie:  X10X=; path=" + dir + "; Max-Age=0\n";
}

// Sets the cookie to the typed code without comparing it: the request that
// follows the link is judged like any other. A login posted by a page of
// another origin sets nothing: it would replace the administrator's cookie
// with a code of that page's choice and lock the administrator out.
void print_enter_setup() {
  if (request_from_other_origin()) {
    print_error_page("Request refused", "This login was sent by a page of another site.  Nothing was changed.");
    return;
  }
  std::string typed = parse_or_empty("PASSWORD");
  cut_to(typed, SETTING_CAPACITY);
  emit(expire_directory_cookie());
  emit(x10x_cookie_line(typed));
  emit(HTML_HEADER);
  emit("<a href=\"setup.exe\">ENTER SETUP</a>\n");
}

}  // namespace

bool verify_file_present(const std::string& data_dir) {
  struct stat st {};
  if (::stat(verify_file(data_dir).c_str(), &st) == 0) return true;
  // A file that is there but cannot be reached still guards the
  // installation; only a file that is certainly absent opens the wizard.
  return errno != ENOENT && errno != ENOTDIR;
}

int authorize_request(const std::string& data_dir) {
  if (!verify_file_present(data_dir)) return 1;
  if (check_cookie_in(data_dir) == AUTHORISED) return 1;
  if (parse_or_empty("SETVERIFY") == "true") {
    print_enter_setup();
  } else {
    print_authorization_page();
  }
  return 0;
}
