// main.cpp: the administration center's dispatcher. It serves the diagnostic
// echo and the three steps of the login (login form, setting the credential,
// entry link), refuses every other request that fails the verification, and
// routes an authorised request by ACTION to one page. Before setup has
// written global.dat it points to the setup wizard instead of the login.
#include "admin.h"

#include <cstdio>
#include <string>

namespace {

const char* const WRONG_CODE =
    "This code was not accepted: it is not the verification code, or the address check refuses this computer's "
    "address. Type the code again.";
const char* const SESSION_ENDED_TEXT =
    "The session has ended: it was logged out, or not used for too long. Type the verification code to log in "
    "again.";

// What the login form says about the credential this request presented.
const char* login_message(VerificationResult check) {
  if (check == CODE_DIFFERS || check == ADDRESS_REFUSED) return WRONG_CODE;
  if (check == SESSION_ENDED) return SESSION_ENDED_TEXT;
  return "";
}

// The login form; it posts the typed code back with SETVERIFY. `message`
// says why the code typed before was not accepted ("" for none).
std::string login_form(const std::string& message) {
  std::string s = "<form method=post action=" + quoted_attr(program_url("halvik")) + " class=\"login\">\n";
  s += "<div class=\"buttons\">" + label_for("PASSWORD", "PASSWORD") +
       text_input("PASSWORD", 16, "", "autocomplete=\"current-password\" required autofocus", message, "password") +
       hidden_field("SETVERIFY", "true") + verify_hidden() + "<input type=submit value=\"Submit\"></div>\n";
  return s + "</form>\n";
}

void print_login_page(const std::string& message) {
  // In the small VerifyWindow pop-up the form stands at the top; in the
  // main window it is set off and centred.
  std::string page = page_start("Authorization Needed", settings().javascript ? fit_popup_script() : "",
                                settings().javascript ? " class=\"login-window\"" : " class=\"centred\"");
  if (!settings().javascript) page += "<p>&nbsp;</p>\n<p>&nbsp;</p>\n<p>&nbsp;</p>\n";
  // The pop-up holds the form alone (its title names it; a screen reader
  // still finds the heading).
  page += std::string(settings().javascript ? "<h1 class=\"visually-hidden\">" : "<h1>") +
          "Authorization Needed</h1>\n" + login_form(message) + "</main>\n" + document_end();
  emit(page);
}

// The login step: the typed code is judged here (one hash), and only a
// right one starts a session, whose token the cookie (or, in the cookieless
// mode, the entry link) carries. A code that is not accepted sets nothing,
// is logged as a refused credential and is said so at once: the form comes
// again. A login posted by a page of another origin sets nothing: it would
// replace the administrator's cookie with a session of that page's choice.
void login_step() {
  if (request_from_other_origin()) {
    print_error_page("ERROR", "This login was sent by a page of another site and was refused. Nothing was changed.");
    return;
  }
  const bool logged_in = log_in(parse_or_empty("PASSWORD"), data_directory()) == AUTHORISED;
  if (!logged_in) {
    print_login_page(WRONG_CODE);
    return;
  }
  if (VERIFY.empty()) {
    print_error_page("ERROR", "The login could not be completed: session.key could not be written in the data "
                              "directory (the disk may be full, or the directory may not be writable).");
    return;
  }
  std::string entry = html_escape(program_url("halvik"));
  if (!settings().cookie_auth) entry += "?VERIFY=" + form_encode(VERIFY);

  std::string page;
  if (settings().cookie_auth) {
    // The new session's cookie replaces whatever the check of this request
    // would have set.
    set_session_cookie_header("");
    page += x10x_cookie_line(VERIFY);
  }
  page += HTML_HEADER;
  if (settings().javascript) {
    const std::string script = "<script>\n"
                               "function clickclose() {\n  window.close();\n}\n"
                               "function runSubmitgroups(target, file) {\n  window.open(file, target);\n}\n"
                               "</script>\n";
    page += document_start("Authorization Needed", script,
                           " onLoad=\"runSubmitgroups('main', '" + entry + "'); clickclose() \"");
    page += "<main><p>&nbsp;<a href=\"" + entry + "\">CLICK to ENTER</a></p></main>\n" + document_end();
  } else {
    page += document_start("Authorization Needed", "", " class=\"centred\"");
    page += "<main>\n<p><a href=\"" + entry + "\">CLICK to ENTER</a></p>\n</main>\n" + document_end();
  }
  emit(page);
}

// The answer to a request that failed the verification: the login page,
// in a pop-up with scripting on, else through a redirect. When the
// browser blocks the pop-up (or runs no scripts), the same login form is
// on this page.
void print_unauthorised(VerificationResult check) {
  if (!settings().javascript) {
    emit(location_answer(program_url("halvik") + "?GETVERIFY=true"));
    return;
  }
  std::string login = halvik_url("?GETVERIFY=TRUE");
  std::string script = "<script>\n"
                       "function clickclose() {\n  window.close();\n}\n"
                       "function runSubmitverify(target, file) {\n  window.name = \"main\";\n"
                       "  var w = window.open(file, target, \"";
  script += VERIFY_WINDOW_FEATURES;
  script += "\");\n"
            "  if (w) {\n    document.getElementById('login-here').hidden = true;\n"
            "    document.getElementById('login-popup').hidden = false;\n  }\n}\n"
            "function SetWindowName() {\n  window.name = \"main\";\n}\n"
            "</script>\n";
  std::string page = page_start("Authorization Needed", script,
                                " onLoad=\"runSubmitverify('VerifyWindow', '" + login + "')\"");
  page += "<div id=\"login-popup\" hidden>\n<h1>ERROR</h1>\n<p>You do not have authorization for this command.</p>\n"
          "<p>Type the verification code in the small login window, or <a href=\"" +
          login + "\">open the login page here</a>.</p>\n</div>\n";
  page += "<div id=\"login-here\">\n<h1>Authorization Needed</h1>\n" +
          login_form(login_message(check)) + "</div>\n";
  emit(page + page_end());
}

// The answer in place of the login while there is no global.dat: nothing
// has been installed, so there is no code to ask for. The wizard lies
// beside this program.
void print_not_set_up() {
  emit(page_start("Not set up yet", "") +
       "<h1>Not set up yet</h1>\n"
       "<p>The banner system is not set up yet: its settings file global.dat is missing.</p>\n"
       "<p><a href=\"setup.exe\">Run the setup wizard</a> to install it; its last page shows the verification "
       "code of this administration center.</p>\n</main>\n" + document_end());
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
      {"confirmremove", confirm_remove_account},
      {"confirmreset", confirm_reset_statistics},
      {"restore", display_removed_accounts},
      {"audit", audit_page},
      {"auditcsv", audit_csv},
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
  // Every page is collected whole, so that it declares the character set
  // of its bytes (page_frame.h).
  begin_page_capture();
  if (parse("GETVERIFY")) {
    print_login_page(login_message(check));
    end_page_capture();
    return 0;
  }
  if (parse("SETVERIFY")) {
    login_step();
    end_page_capture();
    return 0;
  }
  if (check != AUTHORISED) {
    if (installed) print_unauthorised(check);
    else print_not_set_up();
    end_page_capture();
    return 1;
  }
  route(parse("ACTION"));
  end_page_capture();
  return 0;
}
