// account_actions.cpp: saving, removing and restoring an account.
//
// A save writes the account's four files (.pas, .alt, .url, .inf; layout in
// docs/data-files.md), each replaced whole, so a page view reads the old or
// the new file and never a part. It then keeps the default group in line with
// the editor's choice and lists a new name in quenby.dat. Every action is one
// FileChanges: it happens whole or not at all, and answers after that.
#include "updater.h"

#include "changes.h"
#include "data_files.h"
#include "lists.h"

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

// The account editor's post, as the account's files store it.
struct AccountForm {
  AccountRecord record;
  std::string banner_url, banner_file, alt;
};

AccountForm read_account_form() {
  AccountForm form;
  AccountRecord& r = form.record;
  r.max_displays = remove_comma(parse_or_empty("MAXDIS"));
  r.max_clicks = remove_comma(parse_or_empty("MAXCLI"));
  r.start_date = form_date(parse_or_empty("BEGMO"), parse_or_empty("BEGDAY"), parse_or_empty("BEGYR"));
  r.end_date = form_date(parse_or_empty("ENDMO"), parse_or_empty("ENDDAY"), parse_or_empty("ENDYR"));
  r.width = parse_or_empty("WIDTH");
  r.height = parse_or_empty("HEIGHT");
  r.text_under = decode_quote(parse_or_empty("TEXTUNDER"));
  r.border = parse_or_empty("BORDER");
  r.target = parse_or_empty("TARGET");
  r.image_attributes = decode_quote(parse_or_empty("IMGSRCTAG"));
  r.link_attributes = decode_quote(parse_or_empty("HREFTAG"));
  r.notes = notes_lines(notes_as_stored(decode_quote(parse_or_empty("ADMINNOTES"))));
  form.banner_url = parse_or_empty("BANURL");
  form.banner_file = parse_or_empty("BANFILE");
  form.alt = parse_or_empty("ALT");
  return form;
}

// The field of the post that holds a line break, or nullptr. Every value
// but the notes, which come last in the .inf, is one line of a file.
const char* field_with_line_break(const AccountForm& form, const std::string& password, const std::string& click_url) {
  const AccountRecord& r = form.record;
  const struct {
    const char* field;  // named in the refusal
    const std::string& value;
  } values[] = {
      {"MAXDIS", r.max_displays},
      {"MAXCLI", r.max_clicks},
      {"BEGMO/BEGDAY/BEGYR", r.start_date},
      {"ENDMO/ENDDAY/ENDYR", r.end_date},
      {"WIDTH", r.width},
      {"HEIGHT", r.height},
      {"TEXTUNDER", r.text_under},
      {"BORDER", r.border},
      {"TARGET", r.target},
      {"IMGSRCTAG", r.image_attributes},
      {"HREFTAG", r.link_attributes},
      {"PASSWORD", password},
      {"URL", click_url},
      {"BANURL", form.banner_url},
      {"BANFILE", form.banner_file},
      {"ALT", form.alt},
  };
  for (const auto& v : values) {
    if (holds_line_break(v.value)) return v.field;
  }
  return nullptr;
}

std::string quenby_file() { return account_list_file(data_directory()); }

int refuse_existing_name(const std::string& name) {
  print_error_page("ERROR", "An account named \"" + name +
                                "\" exists already. Choose another name for the new account, or edit the "
                                "existing one. Nothing was changed.");
  return ANSWERED;
}

}  // namespace

// The account editor sends the account's password in PASSWORD and its
// click-through URL in URL.
int save_account(const std::string& account, const std::string& password, const std::string& click_url) {
  std::string name = account;
  check_for_spaces(name);
  if (!is_plain_name(name)) return refuse_account_name(name);
  const bool is_new = parse_or_empty("ACTION") == "NEW";
  if (is_new && is_in_file(name, quenby_file())) return refuse_existing_name(name);

  const AccountForm form = read_account_form();
  if (const char* field = field_with_line_break(form, password, click_url)) return refuse_line_break(field);

  if (auto scheme = refused_click_scheme(click_url)) {
    print_error_page("ERROR", "The REDIRECT click_url begins with \"" + *scheme +
                                  "\": a browser would run or open it instead of visiting a site. Enter an address "
                                  "such as https://www.example.com/. Nothing was changed.");
    return ANSWERED;
  }

  const std::string& dir = data_directory();
  FileChanges change;
  // The record first: the lists never name an account whose files are not
  // all written.
  bool saved = change.write(account_password_file(dir, name), account_password_text(password)) &&
               change.write(account_alt_file(dir, name), account_alt_text(form.alt)) &&
               change.write(account_url_file(dir, name), account_urls_text({click_url, form.banner_url, form.banner_file})) &&
               change.write(account_record_file(dir, name), account_record_text(form.record));
  const std::string defaultgp = default_group_file(dir);
  saved = saved && change.rewrite(defaultgp, parse_or_empty("DEFPOOL") == "1" ? list_add_once(name, false)
                                                                             : list_remove(name));
  saved = saved && change.rewrite(quenby_file(), list_add_once(name, true));
  if (!saved) return report_unchanged(change, "The account \"" + name + "\" was not saved");
  if (!settings().javascript) {
    print_location_main();
    return ANSWERED;
  }
  return is_new ? RELOAD_MAIN : CLOSE_POPUP;
}

int remove_account(const std::string& account, const std::string&, const std::string&) {
  if (!is_plain_name(account)) return refuse_account_name(account);
  // The account's files and logs stay, so that it can be restored.
  FileChanges change;
  bool removed = change.rewrite(quenby_file(), list_remove(account)) &&
                 change.rewrite(default_group_file(data_directory()), list_remove(account));
  if (auto groups = read_lines(group_list_file(data_directory()))) {
    for (const auto& group : *groups) {
      if (!removed) break;
      auto file = is_blank(group) ? std::nullopt : group_file(group);
      // A group file that does not name the account is not even locked.
      if (file && is_in_file(account, *file)) removed = change.rewrite(*file, list_remove(account));
    }
  }
  if (!removed) return report_unchanged(change, "The account \"" + account + "\" was not removed");
  if (!settings().javascript) {
    print_location_main();
    return ANSWERED;
  }
  return RELOAD_MAIN;
}

int restore_account(const std::string& account, const std::string&, const std::string&) {
  if (!is_plain_name(account)) return refuse_account_name(account);
  // Listed as it comes: no check that its files exist or that it is listed
  // already, and its former groups are not restored.
  FileChanges change;
  if (!change.rewrite(quenby_file(), list_append(account))) {
    return report_unchanged(change, "The account \"" + account + "\" was not restored");
  }
  print_location_main();
  return ANSWERED;
}
