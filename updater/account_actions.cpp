// account_actions.cpp: saving, removing and restoring an account.
//
// A save writes the account's four files (.pas, .alt, .url, .inf; layout in
// docs/data-files.md), each replaced whole, so a page view reads the old or
// the new file and never a part. It then keeps the default group in line with
// the editor's choice and lists a new name in quenby.dat. The visitor cap
// lives in a file of its own (.cap), written with the others or removed
// when the field is empty. Each action that changed something appends its
// line to the audit log. Every action is one
// FileChanges: it happens whole or not at all, and answers after that.
#include "updater.h"

#include "audit_log.h"
#include "changes.h"
#include "visitor_cap.h"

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
          {"TEXTUNDER", decode_quote(parse_or_empty("TEXTUNDER"))},
          {"BORDER", parse_or_empty("BORDER")},
          {"TARGET", parse_or_empty("TARGET")},
          {"IMGSRCTAG", decode_quote(parse_or_empty("IMGSRCTAG"))},
          {"HREFTAG", decode_quote(parse_or_empty("HREFTAG"))},
      },
      parse_or_empty("BANURL"),
      parse_or_empty("BANFILE"),
      parse_or_empty("ALT"),
  };
}

// The field of the post that holds a line break, or nullptr.
const char* field_with_line_break(const AccountForm& form, const std::string& PASSWORD, const std::string& URL) {
  for (const auto& v : form.inf_lines) {
    if (holds_line_break(v.value)) return v.field;
  }
  const FormValue others[] = {
      {"PASSWORD", PASSWORD}, {"URL", URL}, {"BANURL", form.banner_url}, {"BANFILE", form.banner_file},
      {"ALT", form.alt},
  };
  for (const auto& v : others) {
    if (holds_line_break(v.value)) return v.field;
  }
  return nullptr;
}

std::string quenby_file() { return LOG_PATH + "quenby.dat"; }

// The account's stored values under the names of the editor's fields, as
// a save compares them: every line of the four records and the cap.
struct StoredAccount {
  std::vector<std::string> names, values;
};

StoredAccount stored_account(const std::string& base) {
  StoredAccount stored;
  const auto add = [&](const char* name, const std::optional<std::vector<std::string>>& lines, int item) {
    stored.names.emplace_back(name);
    stored.values.push_back(lines && item <= static_cast<int>(lines->size()) ? (*lines)[static_cast<std::size_t>(item - 1)] : "");
  };
  const auto pas = read_lines(base + ".pas"), alt = read_lines(base + ".alt"), url = read_lines(base + ".url"),
             inf = read_lines(base + ".inf"), cap = read_lines(base + ".cap");
  add("PASSWORD", pas, 1);
  add("ALT", alt, 1);
  add("URL", url, 1);
  add("BANURL", url, 2);
  add("BANFILE", url, 3);
  const char* const inf_names[] = {"MAXDIS", "MAXCLI", "start", "end", "WIDTH", "HEIGHT",
                                   "TEXTUNDER", "BORDER", "TARGET", "IMGSRCTAG", "HREFTAG"};
  for (int i = 0; i < 11; ++i) add(inf_names[i], inf, i + 1);
  // The notes are the rest of the record.
  std::string notes;
  if (inf) {
    for (std::size_t i = 11; i < inf->size(); ++i) notes += (*inf)[i] + "\n";
  }
  stored.names.emplace_back("ADMINNOTES");
  stored.values.push_back(notes);
  add("DISPCAP", cap, 1);
  return stored;
}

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
  if (const char* field = field_with_line_break(form, PASSWORD, URL)) return refuse_line_break(field);

  if (auto scheme = refused_click_scheme(URL)) {
    print_error_page("ERROR", "The REDIRECT URL begins with \"" + *scheme +
                                  "\": a browser would run or open it instead of visiting a site. Enter an address "
                                  "such as https://www.example.com/. Nothing was changed.");
    return ANSWERED;
  }

  const std::string cap = parse_or_empty("DISPCAP");
  if (!cap.empty() && !parse_display_cap(cap)) {
    print_error_page("ERROR", "At most N displays per visitor per day: enter a whole number from 1 to 999999, "
                              "or leave the field empty for no cap. Nothing was changed.");
    return ANSWERED;
  }

  const std::string base = LOG_PATH + name;
  const StoredAccount before = stored_account(base);
  std::string inf;
  for (const auto& v : form.inf_lines) inf += v.value + "\n";
  inf += notes_as_stored(decode_quote(parse_or_empty("ADMINNOTES"))) + "\n\n";
  FileChanges change;
  // The record first: the lists never name an account whose files are not
  // all written.
  bool saved = change.write(base + ".pas", PASSWORD + "\n") && change.write(base + ".alt", form.alt + "\n") &&
               change.write(base + ".url", URL + "\n" + form.banner_url + "\n" + form.banner_file + "\n") &&
               change.write(base + ".inf", inf) &&
               (cap.empty() ? change.remove(display_cap_file_name(name)) : change.write(display_cap_file_name(name), cap + "\n"));
  const std::string defaultgp = LOG_PATH + "defaultgp.grp";
  saved = saved && change.rewrite(defaultgp, parse_or_empty("DEFPOOL") == "1" ? list_add_once(name, false)
                                                                             : list_remove(name));
  saved = saved && change.rewrite(quenby_file(), list_add_once(name, true));
  // Only the names of the changed fields go on record: a new password shows
  // as PASSWORD alone. A save that cannot be put on record is taken back.
  saved = saved && append_audit_entry("morrel", is_new ? "account created" : "account saved", name,
                                      changed_fields(before.names, before.values, stored_account(base).values));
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
  removed = removed && append_audit_entry("morrel", "account removed", USERNAME);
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
  if (!change.rewrite(quenby_file(), list_append(USERNAME)) || !append_audit_entry("morrel", "account restored", USERNAME)) {
    return report_unchanged(change, "The account \"" + USERNAME + "\" was not restored");
  }
  print_location_main();
  return ANSWERED;
}
