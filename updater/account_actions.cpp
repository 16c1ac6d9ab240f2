// account_actions.cpp: saving, removing and restoring an account.
//
// A save writes the account's four files (.pas, .alt, .url, .inf; layout in
// docs/data-files.md), each replaced whole, so a page view reads the old or
// the new file and never a part. It then keeps the default group in line with
// the editor's choice and lists a new name in quenby.dat. Every action is one
// FileChanges: it happens whole or not at all, and answers after that.
#include "updater.h"

#include "changes.h"

#include <vector>

namespace {

// Browsers send a text area's line breaks as CR LF, and the editor pads the
// notes to eleven lines: the notes are stored with plain line feeds and
// without trailing blank lines, so that saving an unchanged editor leaves
// the file as it was.
std::string notes_as_stored(const std::string& notes) {
  std::string out;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (notes[i] == '\r') {
      out += '\n';
      if (i + 1 < notes.size() && notes[i + 1] == '\n') ++i;
    } else {
      out += notes[i];
    }
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

struct FormValue {
  const char* field;  // named in the refusal
  std::string value;
  FieldBytes kind = FieldBytes::line;
};

// The account editor's post, as the account's files store it.
struct AccountForm {
  // Lines 1 to 11 of the .inf; these and the other files hold one line
  // each: only the notes, which come last in the .inf, may span lines.
  std::vector<FormValue> inf_lines;
  std::string banner_url, banner_file, alt;
};

AccountForm read_account_form() {
  return {
      {
          {"MAXDIS", remove_comma(parse_or_empty("MAXDIS"))},
          {"MAXCLI", remove_comma(parse_or_empty("MAXCLI"))},
          {"BEGMO/BEGDAY/BEGYR",
           form_date(parse_or_empty("BEGMO"), parse_or_empty("BEGDAY"), parse_or_empty("BEGYR"))},
          {"ENDMO/ENDDAY/ENDYR",
           form_date(parse_or_empty("ENDMO"), parse_or_empty("ENDDAY"), parse_or_empty("ENDYR"))},
          {"WIDTH", parse_or_empty("WIDTH")},
          {"HEIGHT", parse_or_empty("HEIGHT")},
          {"TEXTUNDER", decode_quote(parse_or_empty("TEXTUNDER")), FieldBytes::text},
          {"BORDER", parse_or_empty("BORDER")},
          {"TARGET", parse_or_empty("TARGET")},
          {"IMGSRCTAG", decode_quote(parse_or_empty("IMGSRCTAG")), FieldBytes::text},
          {"HREFTAG", decode_quote(parse_or_empty("HREFTAG")), FieldBytes::text},
      },
      parse_or_empty("BANURL"),
      parse_or_empty("BANFILE"),
      parse_or_empty("ALT"),
  };
}

// What field_refusal says of the first value of the post that its line
// cannot store, or nullopt.
std::optional<std::string> form_refusal(const AccountForm& form, const std::string& PASSWORD, const std::string& URL) {
  for (const auto& v : form.inf_lines) {
    if (auto refusal = field_refusal(v.field, v.value, v.kind)) return refusal;
  }
  return first_refusal({{"PASSWORD", PASSWORD},
                        {"URL", URL},
                        {"BANURL", form.banner_url},
                        {"BANFILE", form.banner_file},
                        {"ALT", form.alt, FieldBytes::text},
                        {"ADMINNOTES", parse_or_empty("ADMINNOTES"), FieldBytes::lines}});
}

std::string quenby_file() { return LOG_PATH + "quenby.dat"; }

int refuse_existing_name(const std::string& name) {
  print_error_page("ERROR", "An account named \"" + name +
                                "\" exists already. Choose another name for the new account, or edit the "
                                "existing one. Nothing was changed.");
  return ANSWERED;
}

}  // namespace

int save_account(const std::string& USERNAME, const std::string& PASSWORD, const std::string& URL) {
  std::string name = USERNAME;
  check_for_spaces(name);
  if (!is_plain_name(name)) return refuse_account_name(name);
  const bool is_new = parse_or_empty("ACTION") == "NEW";
  if (is_new && is_in_file(name, quenby_file())) return refuse_existing_name(name);

  const AccountForm form = read_account_form();
  // The scheme first: a "java\tscript:" URL is refused as the script it is.
  if (auto scheme = refused_click_scheme(URL)) {
    print_error_page("ERROR", "The REDIRECT URL begins with \"" + *scheme +
                                  "\": a browser would run or open it instead of visiting a site. Enter an address "
                                  "such as https://www.example.com/. Nothing was changed.");
    return ANSWERED;
  }
  if (auto refusal = form_refusal(form, PASSWORD, URL)) return refuse_field(*refusal);

  const std::string base = LOG_PATH + name;
  std::string inf;
  for (const auto& v : form.inf_lines) inf += v.value + "\n";
  inf += notes_as_stored(decode_quote(parse_or_empty("ADMINNOTES"))) + "\n\n";
  FileChanges change;
  // The record first: the lists never name an account whose files are not
  // all written.
  bool saved = change.write(base + ".pas", PASSWORD + "\n") && change.write(base + ".alt", form.alt + "\n") &&
               change.write(base + ".url", URL + "\n" + form.banner_url + "\n" + form.banner_file + "\n") &&
               change.write(base + ".inf", inf);
  const std::string defaultgp = LOG_PATH + "defaultgp.grp";
  saved = saved && change.rewrite(defaultgp, parse_or_empty("DEFPOOL") == "1" ? list_add_once(name, false)
                                                                             : list_remove(name));
  saved = saved && change.rewrite(quenby_file(), list_add_once(name, true));
  if (!saved) return report_unchanged(change, "The account \"" + name + "\" was not saved");
  if (!javascript) {
    print_location_main();
    return ANSWERED;
  }
  return is_new ? RELOAD_MAIN : CLOSE_POPUP;
}

int remove_account(const std::string& USERNAME, const std::string&, const std::string&) {
  if (!is_plain_name(USERNAME)) return refuse_account_name(USERNAME);
  // The account's files and logs stay, so that it can be restored.
  FileChanges change;
  bool removed = change.rewrite(quenby_file(), list_remove(USERNAME)) &&
                 change.rewrite(LOG_PATH + "defaultgp.grp", list_remove(USERNAME));
  if (auto groups = read_lines(LOG_PATH + "quengrp.dat")) {
    for (const auto& group : *groups) {
      if (!removed) break;
      auto file = is_blank(group) ? std::nullopt : group_file(group);
      // A group file that does not name the account is not even locked.
      if (file && is_in_file(USERNAME, *file)) removed = change.rewrite(*file, list_remove(USERNAME));
    }
  }
  if (!removed) return report_unchanged(change, "The account \"" + USERNAME + "\" was not removed");
  if (!javascript) {
    print_location_main();
    return ANSWERED;
  }
  return RELOAD_MAIN;
}

int restore_account(const std::string& USERNAME, const std::string&, const std::string&) {
  if (!is_plain_name(USERNAME)) return refuse_account_name(USERNAME);
  // Listed as it comes: no check that its files exist or that it is listed
  // already, and its former groups are not restored.
  FileChanges change;
  if (!change.rewrite(quenby_file(), list_append(USERNAME))) {
    return report_unchanged(change, "The account \"" + USERNAME + "\" was not restored");
  }
  print_location_main();
  return ANSWERED;
}
