// account_actions.cpp: saving, removing and restoring an account.
//
// A save writes the account's four files (.pas, .alt, .url, .inf; layout in
// docs/data-files.md), each replaced whole, so a page view reads the old or
// the new file and never a part. It then keeps the default group in line with
// the editor's choice and lists a new name in quenby.dat.
#include "updater.h"

#include "answers.h"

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

std::string quenby_file() { return LOG_PATH + "quenby.dat"; }

}  // namespace

int save_account(const std::string& USERNAME, const std::string& PASSWORD, const std::string& URL) {
  std::string name = USERNAME;
  check_for_spaces(name);
  if (!is_plain_name(name)) return refuse_account_name(name);
  const bool is_new = parse_or_empty("ACTION") == "NEW";
  if (is_new && is_in_file(name, quenby_file())) {
    print_error_page("ERROR", "An account named \"" + name +
                                  "\" exists already. Choose another name for the new account, or edit the "
                                  "existing one. Nothing was changed.");
    return ANSWERED;
  }

  // Lines 1 to 11 of the .inf and the other files hold one line each; only
  // the notes, which come last, may span lines.
  const std::vector<FormValue> lines = {
      {"MAXDIS", remove_comma(parse_or_empty("MAXDIS"))},
      {"MAXCLI", remove_comma(parse_or_empty("MAXCLI"))},
      {"BEGMO/BEGDAY/BEGYR", form_date(parse_or_empty("BEGMO"), parse_or_empty("BEGDAY"), parse_or_empty("BEGYR"))},
      {"ENDMO/ENDDAY/ENDYR", form_date(parse_or_empty("ENDMO"), parse_or_empty("ENDDAY"), parse_or_empty("ENDYR"))},
      {"WIDTH", parse_or_empty("WIDTH")},
      {"HEIGHT", parse_or_empty("HEIGHT")},
      {"TEXTUNDER", decode_quote(parse_or_empty("TEXTUNDER"))},
      {"BORDER", parse_or_empty("BORDER")},
      {"TARGET", parse_or_empty("TARGET")},
      {"IMGSRCTAG", decode_quote(parse_or_empty("IMGSRCTAG"))},
      {"HREFTAG", decode_quote(parse_or_empty("HREFTAG"))},
  };
  const std::string BANURL = parse_or_empty("BANURL");
  const std::string BANFILE = parse_or_empty("BANFILE");
  const std::string ALT = parse_or_empty("ALT");
  const std::vector<FormValue> others = {
      {"PASSWORD", PASSWORD}, {"URL", URL}, {"BANURL", BANURL}, {"BANFILE", BANFILE}, {"ALT", ALT},
  };
  for (const auto* list : {&lines, &others}) {
    for (const auto& v : *list) {
      if (holds_line_break(v.value)) return refuse_line_break(v.field);
    }
  }

  if (!javascript) print_location_main();
  const std::string base = LOG_PATH + name;
  // A file that cannot be written keeps its old version whole.
  std::string inf;
  for (const auto& v : lines) inf += v.value + "\n";
  inf += notes_as_stored(decode_quote(parse_or_empty("ADMINNOTES"))) + "\n\n";
  bool written = write_file_atomically(base + ".pas", PASSWORD + "\n") == 1;
  written = write_file_atomically(base + ".alt", ALT + "\n") == 1 && written;
  written = write_file_atomically(base + ".url", URL + "\n" + BANURL + "\n" + BANFILE + "\n") == 1 && written;
  written = write_file_atomically(base + ".inf", inf) == 1 && written;
  if (!written) {
    // A file that could not be written keeps its old version. The lists are
    // then left alone, so that no account is listed or served without its
    // record. In the main window the browser is already on its way back to
    // the main page; a pop-up says what happened.
    if (javascript) {
      print_error_page("ERROR", "The account files of \"" + name +
                                    "\" could not be written (the disk may be full). The account's lists were not changed.");
    }
    return ANSWERED;
  }

  const std::string defaultgp = LOG_PATH + "defaultgp.grp";
  if (parse_or_empty("DEFPOOL") == "1") add_to_file_once(name, defaultgp);
  else remove_from_file(name, defaultgp);

  if (!is_in_file(name, quenby_file())) {
    add_to_file(name, quenby_file());
    alpha_file(quenby_file());
  }
  if (!javascript) return ANSWERED;
  return is_new ? RELOAD_MAIN : CLOSE_POPUP;
}

int remove_account(const std::string& USERNAME, const std::string&, const std::string&) {
  if (!is_plain_name(USERNAME)) return refuse_account_name(USERNAME);
  if (!javascript) print_location_main();
  // The account's files and logs stay, so that it can be restored.
  remove_from_file(USERNAME, quenby_file());
  remove_from_all_rotations(USERNAME);
  return javascript ? RELOAD_MAIN : ANSWERED;
}

int restore_account(const std::string& USERNAME, const std::string&, const std::string&) {
  if (!is_plain_name(USERNAME)) return refuse_account_name(USERNAME);
  print_location_main();
  // Listed as it comes: no check that its files exist or that it is listed
  // already, and its former groups are not restored.
  add_to_file(USERNAME, quenby_file());
  return ANSWERED;
}
