// main.cpp: the account updater's request flow and its dispatch table.
#include "updater.h"
#include "upload.h"

#include "page_frame.h"

namespace {

using ActionFunction = int (*)(const std::string&, const std::string&, const std::string&);

struct Action {
  const char* word;
  ActionFunction run;
};

// The action words of PASSWORD, in the order they are tried: the forms of
// the options page, the group pages and the account list.
constexpr Action PASSWORD_ACTIONS[] = {
    {"remove", remove_account},        {"header", set_header},
    {"java", set_java},                {"cookie", set_cookie_mode},
    {"datestr", set_date_str},         {"restore", restore_account},
    {"verify", set_verify},            {"IPcheck", set_ip_check},
    {"newgroup", create_group},        {"restoregroup", relist_group},
    {"removegroup", remove_group},     {"removefromgroup", remove_from_group},
    {"addtogroup", add_to_group},      {"signing", set_signing},
    {"newkey", set_new_signing_key},   {"robots", set_robot_filter},
    {"logout", end_sessions},
};

constexpr Action ACTION_ACTIONS[] = {
    {"editgroup", save_group_editor},
    {"editdefaultgroup", save_default_group_editor},
};

void print_answer(int code) {
  switch (code) {
    case BACK_TO_MAIN: print_location_main(); break;
    case CLOSE_POPUP: print_close_page(); break;
    case RELOAD_GROUPINGS: print_reload_page("?ACTION=groupings"); break;
    case RELOAD_MAIN: print_reload_page(""); break;
    default: break;  // ANSWERED
  }
}

}  // namespace

int change_info(const std::string& USERNAME, const std::string& PASSWORD, const std::string& URL) {
  // The new account form without a name comes back and says so, instead of
  // dropping what was typed.
  if (is_blank(USERNAME) && parse("BANFILE") && parse_or_empty("ACTION") == "NEW") {
    return save_account(USERNAME, PASSWORD, URL);
  }
  if (is_blank(USERNAME)) return BACK_TO_MAIN;
  // The account editor's forms (new and existing account) are the only ones
  // that send BANFILE: their PASSWORD is the account's password, whatever
  // word it is.
  if (parse("BANFILE")) return save_account(USERNAME, PASSWORD, URL);
  // The group editors' PASSWORD is the group's name, whatever word it is.
  if (auto word = parse("ACTION")) {
    for (const auto& action : ACTION_ACTIONS) {
      if (*word == action.word) return action.run(USERNAME, PASSWORD, URL);
    }
  }
  for (const auto& action : PASSWORD_ACTIONS) {
    if (PASSWORD == action.word) return action.run(USERNAME, PASSWORD, URL);
  }
  return save_account(USERNAME, PASSWORD, URL);
}

int main() {
  begin_admin_program("morrel");
  // The account forms post as multipart/form-data (they may carry a banner
  // image); every other form is form-encoded.
  if (request_is_multipart()) get_multipart_query();
  else get_query();
  load_global_variables();
  load_javascript();
  // The answer is collected whole, so that it declares the character set
  // of its bytes (page_frame.h).
  begin_page_capture();
  if (!admin_request_allowed()) {
    end_page_capture();
    return 0;
  }
  std::string USERNAME = parse_or_empty("USERNAME");
  std::string PASSWORD = parse_or_empty("PASSWORD");
  std::string URL = parse_or_empty("URL");
  print_answer(change_info(USERNAME, PASSWORD, URL));
  end_page_capture();
  return 0;
}
