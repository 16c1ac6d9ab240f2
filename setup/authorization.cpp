// authorization.cpp: the wizard's access once an installation has a
// verification code.
//
// Without verify.dat anybody may run the wizard: it is a fresh
// installation. Once the file exists, every request but the closing page
// must present a session of the administrator in the X10X cookie (the
// administration center's, or one started by the wizard's own login). The
// wizard always works in the cookie mode; none of its pages carries the
// session.
#include "setup.h"

#include "page_frame.h"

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
  emit(document_start("Quenby Software Setup", "", " class=\"centred\"") +
       "<main>\n<h1>You do not have authorization for this command</h1>\n<p>&nbsp;</p>\n");
  emit("<form method=\"POST\" action=\"setup.exe\">\n<div class=\"buttons\">"
       "<label for=\"f-PASSWORD\"><b>PASSWORD</b></label> <input type=\"password\" id=\"f-PASSWORD\" name=\"PASSWORD\" "
       "size=\"20\" value=\"\" autocomplete=\"current-password\">\n"
       "<input type=\"hidden\" name=\"SETVERIFY\" value=\"true\">\n"
       "<input type=\"submit\" value=\"Submit\"></div>\n</form>\n</main>\n" + document_end());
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

// The wizard's login: the typed code is judged against the verify.dat that
// guards the request, and only a right one sets the cookie of a new
// session; a wrong one sets nothing and is logged as a refused credential.
// The "ENTER SETUP" link follows either way; with a wrong code it leads
// back to the login form. A login posted by a page of another origin sets
// nothing: it would replace the administrator's cookie with a session of
// that page's choice.
void print_enter_setup(const std::string& data_dir) {
  if (request_from_other_origin()) {
    print_error_page("Request refused", "This login was sent by a page of another site.  Nothing was changed.");
    return;
  }
  std::string typed = parse_or_empty("PASSWORD");
  cut_to(typed, SETTING_CAPACITY);
  VERIFY.clear();
  const bool logged_in = log_in(typed, data_dir) == AUTHORISED && !VERIFY.empty();
  emit(expire_directory_cookie());
  if (logged_in) {
    set_session_cookie_header("");
    emit(x10x_cookie_line(VERIFY));
  }
  emit(HTML_HEADER);
  emit(document_start("Quenby Software Setup", "", " class=\"centred\"") +
       "<main>\n<p><a href=\"setup.exe\">ENTER SETUP</a></p>\n</main>\n" + document_end());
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
    print_enter_setup(data_dir);
  } else {
    print_authorization_page();
  }
  return 0;
}
