// main.cpp: the administration center's dispatcher. It serves the diagnostic
// echo and the three steps of the login (login form, setting the credential,
// entry link), refuses every other request that fails the verification, and
// routes an authorised request by ACTION to one page. Before setup has
// written global.dat it points to the setup wizard instead of the login.
#include "admin.h"

#include <cstdio>
#include <string>

namespace {

// The login form; it posts the typed code back with SETVERIFY.
void print_login_page() {
  std::string page = HTML_HEADER;
  // The VerifyWindow pop-up is 280x80 pixels: small margins, no margin
  // under the form and a 16-character field keep the form inside it with a
  // browser's default fonts.
  page += "<html><head><title>Authorization Needed</title></head>\n<body bgcolor=FFFFFF style=\"margin:2px\">\n";
  // In the small VerifyWindow pop-up the form stands at the top; in the
  // main window it is set off and centred.
  if (!settings().javascript) page += "<p>&nbsp;</p>\n<p>&nbsp;</p>\n<p>&nbsp;</p>\n<center>\n";
  page += "<form method=post style=\"margin:0\" action=\"" + html_escape(program_url("halvik")) + "\">\n";
  page += "<table border=1 cellpadding=2 cellspacing=0>\n";
  page += "<tr><td><input type=password name=PASSWORD size=16 value=\"\"></td><td>PASSWORD</td></tr>\n";
  page += "<tr><td colspan=2>" + hidden_field("SETVERIFY", "true") + verify_hidden() +
          "<input type=submit value=\"Submit\"></td></tr>\n";
  page += "</table>\n</form>\n";
  if (!settings().javascript) page += "</center>\n";
  page += "</body></html>\n";
  emit(page);
}

// The login step: the typed code becomes the credential of the following
// requests. It is not compared here; the next request is judged by it. A
// login posted by a page of another origin sets nothing: it would replace
// the administrator's cookie with a code of that page's choice.
void login_step() {
  if (request_from_other_origin()) {
    print_error_page("ERROR", "This login was sent by a page of another site and was refused. Nothing was changed.");
    return;
  }
  std::string typed = parse_or_empty("PASSWORD");
  std::string entry = html_escape(program_url("halvik"));
  if (!settings().cookie_auth) entry += "?VERIFY=" + form_encode(typed);

  std::string page;
  if (settings().cookie_auth) page += x10x_cookie_line(typed);
  page += HTML_HEADER;
  if (settings().javascript) {
    page += "<html><head><script language=\"JavaScript\">\n"
            "function clickclose() {\n  window.close();\n}\n"
            "function runSubmitgroups(target, file) {\n  window.open(file, target);\n}\n"
            "</script></head>\n";
    page += "<body onLoad=\"runSubmitgroups('main', '" + entry + "'); clickclose() \">&nbsp;</body></html>\n";
  } else {
    page += "<html><head><title>Authorization Needed</title></head>\n<body bgcolor=FFFFFF>\n";
    page += "<center><a href=\"" + entry + "\">CLICK to ENTER</a></center>\n</body></html>\n";
  }
  emit(page);
}

// The answer to a request that failed the verification: the login page,
// in a pop-up with scripting on, else through a redirect.
void print_unauthorised() {
  if (!settings().javascript) {
    emit(location_answer(program_url("halvik") + "?GETVERIFY=true"));
    return;
  }
  std::string login = halvik_url("?GETVERIFY=TRUE");
  std::string page = HTML_HEADER;
  page += "<html><head><title>Authorization Needed</title><script language=\"JavaScript\">\n"
          "function clickclose() {\n  window.close();\n}\n"
          "function runSubmitverify(target, file) {\n  window.name = \"main\";\n  window.open(file, target, \"";
  page += VERIFY_WINDOW_FEATURES;
  page += "\");\n}\n"
          "function SetWindowName() {\n  window.name = \"main\";\n}\n"
          "</script></head>\n";
  page += "<body bgcolor=FFFFFF onLoad=\"runSubmitverify('VerifyWindow', '" + login + "')\">\n";
  page += "<h1>ERROR</h1>\n<p>You do not have authorization for this command.</p>\n";
  // Browsers block a pop-up opened without a click; the link always works.
  page += "<p><a href=\"" + login + "\">Open the login page</a></p>\n</body></html>\n";
  emit(page);
}

// The answer in place of the login while there is no global.dat: nothing
// has been installed, so there is no code to ask for. The wizard lies
// beside this program.
void print_not_set_up() {
  emit(std::string(HTML_HEADER) +
       "<html><head><title>Not set up yet</title></head>\n<body bgcolor=FFFFFF>\n"
       "<h1>Not set up yet</h1>\n"
       "<p>The banner system is not set up yet: its settings file global.dat is missing.</p>\n"
       "<p><a href=\"setup.exe\">Run the setup wizard</a> to install it; its last page shows the verification "
       "code of this administration center.</p>\n</body></html>\n");
}

void route(const std::optional<std::string>& action) {
  struct Page {
    const char* action;
    void (*show)();
  };
  static const Page pages[] = {
      {"groupings", display_all_groupings},
      {"banners", display_all_banners},
      {"EDIT", edit_info},
      {"VIEW", display_one_banner},
      {"newaccount", create_new_account},
      {"EDITGROUP", edit_group},
      {"newgroup", create_new_group},
      {"options", [] { options_menu(); }},
      {"csv", accounts_csv},
  };
  if (action) {
    for (const auto& p : pages) {
      if (*action == p.action) {
        p.show();
        return;
      }
    }
  }
  // Absent, "accounts" and every value not listed: the home page.
  display_main_table();
}

}  // namespace

int main() {
  begin_admin_program("halvik");
  get_query();
  const bool installed = load_global_variables() == 1;
  load_javascript();
  const VerificationResult check = check_cookie();

  if (auto test = parse("TEST")) {
    emit("Content-type:  text/plain\n" + PAGE_POLICY + "\nDONE.\n\n" + *test + "\nquery_string=" + query_string);
    return 1;
  }
  if (parse("GETVERIFY")) {
    print_login_page();
    return 0;
  }
  if (parse("SETVERIFY")) {
    login_step();
    return 0;
  }
  if (check != AUTHORISED) {
    if (installed) print_unauthorised();
    else print_not_set_up();
    return 1;
  }
  route(parse("ACTION"));
  return 0;
}
