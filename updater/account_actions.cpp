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
#include "data_files.h"
#include "lists.h"
#include "upload.h"
#include "visitor_cap.h"

#include "account_form.h"

#include <cstdlib>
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

// The account editor's post, each field as typed.
struct AccountPost {
  std::string name, password, url, banner_url, banner_file, alt, text_under, border, target, width, height, img_tag,
      href_tag, max_displays, max_clicks, notes;
  std::string display_cap;  // empty: no cap
  std::string beg_mo, beg_day, beg_yr, end_mo, end_day, end_yr;
  bool is_new = false, in_default_pool = false;
};

AccountPost read_account_post(const std::string& USERNAME, const std::string& PASSWORD, const std::string& URL) {
  AccountPost p;
  p.name = USERNAME;
  p.password = PASSWORD;
  p.url = URL;
  p.banner_url = parse_or_empty("BANURL");
  p.banner_file = parse_or_empty("BANFILE");
  p.alt = parse_or_empty("ALT");
  p.text_under = parse_or_empty("TEXTUNDER");
  p.border = parse_or_empty("BORDER");
  p.target = parse_or_empty("TARGET");
  p.width = parse_or_empty("WIDTH");
  p.height = parse_or_empty("HEIGHT");
  p.img_tag = parse_or_empty("IMGSRCTAG");
  p.href_tag = parse_or_empty("HREFTAG");
  p.max_displays = parse_or_empty("MAXDIS");
  p.max_clicks = parse_or_empty("MAXCLI");
  p.display_cap = parse_or_empty("DISPCAP");
  p.notes = parse_or_empty("ADMINNOTES");
  p.beg_mo = parse_or_empty("BEGMO");
  p.beg_day = parse_or_empty("BEGDAY");
  p.beg_yr = parse_or_empty("BEGYR");
  p.end_mo = parse_or_empty("ENDMO");
  p.end_day = parse_or_empty("ENDDAY");
  p.end_yr = parse_or_empty("ENDYR");
  p.is_new = parse_or_empty("ACTION") == "NEW";
  p.in_default_pool = parse_or_empty("DEFPOOL") == "1";
  return p;
}

std::string quenby_file() { return account_list_file(data_directory()); }

// The longest name a new account may have: the readers of the account list
// compare names in pieces of this many characters.
constexpr std::size_t NEW_NAME_CAPACITY = 39;
constexpr std::size_t LIMIT_DIGITS = 15;

// A calendar day of the three date fields as a number that sorts by date,
// or nullopt when they are not a date (month 1-12, day 1-31, a four-digit
// year: the save keeps its last two digits).
std::optional<long> posted_day(const std::string& mo, const std::string& day, const std::string& yr) {
  if (!is_decimal(mo, 2) || !is_decimal(day, 2) || yr.size() != 4 || !is_decimal(yr, 4)) return std::nullopt;
  const long m = std::strtol(mo.c_str(), nullptr, 10), d = std::strtol(day.c_str(), nullptr, 10);
  if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  return std::strtol(yr.c_str(), nullptr, 10) * 10000 + m * 100 + d;
}

bool has_blank(const std::string& s) { return s.find_first_of(" \t") != std::string::npos; }

// The account's stored values under the names of the editor's fields, as
// a save compares them: every line of the four records and the cap.
struct StoredAccount {
  std::vector<std::string> names, values;
};

StoredAccount stored_account(const std::string& dir, const std::string& name) {
  StoredAccount stored;
  const auto add = [&](const char* name, const std::optional<std::vector<std::string>>& lines, int item) {
    stored.names.emplace_back(name);
    stored.values.push_back(lines && item <= static_cast<int>(lines->size()) ? (*lines)[static_cast<std::size_t>(item - 1)] : "");
  };
  const auto pas = read_lines(account_password_file(dir, name)), alt = read_lines(account_alt_file(dir, name)),
             url = read_lines(account_url_file(dir, name)), inf = read_lines(account_record_file(dir, name)),
             cap = read_lines(display_cap_file(dir, name));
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

// Every field of the post that cannot be stored, with what is wrong with
// it. Nothing is stored while there is one.
FieldMessages check_account_post(const AccountPost& p) {
  FieldMessages m;
  std::string name = p.name;
  check_for_spaces(name);
  if (p.is_new) {
    if (name.empty()) m["USERNAME"] = "Type a name for the new account.";
    else if (is_blank(p.name)) m["USERNAME"] = "An account name may not begin with a blank.";
    else if (!is_plain_name(name)) m["USERNAME"] = "An account name may not hold \"/\", \"\\\" or control characters.";
    else if (name.size() > NEW_NAME_CAPACITY)
      m["USERNAME"] = "An account name has at most " + std::to_string(NEW_NAME_CAPACITY) + " characters; this one has " +
                      std::to_string(name.size()) + ".";
    else if (is_in_file(name, quenby_file()))
      m["USERNAME"] = "An account named \"" + name + "\" exists already: choose another name, or edit that account.";
    if (p.password.empty()) m["PASSWORD"] = "Type a password: the advertiser opens the statistics page with it.";
  }
  const std::pair<const char*, const std::string*> one_line[] = {
      {"PASSWORD", &p.password}, {"URL", &p.url},          {"BANURL", &p.banner_url}, {"BANFILE", &p.banner_file},
      {"ALT", &p.alt},           {"TEXTUNDER", &p.text_under}, {"BORDER", &p.border}, {"TARGET", &p.target},
      {"IMGSRCTAG", &p.img_tag}, {"HREFTAG", &p.href_tag},
  };
  for (const auto& [field, value] : one_line) {
    if (holds_line_break(*value) && !m.count(field)) m[field] = std::string(field) + " holds a line break, which it cannot store.";
  }
  // A scheme a browser would run is named even when blanks or control
  // characters hide it.
  if (!m.count("URL")) {
    if (auto scheme = refused_click_scheme(p.url)) {
      m["URL"] = "The REDIRECT URL begins with \"" + *scheme +
                 "\": a browser would run or open it instead of visiting a site. Enter an address such as "
                 "https://www.example.com/.";
    }
  }
  const std::pair<const char*, const char*> addresses[] = {{"URL", "REDIRECT URL"}, {"BANURL", "Banner URL"}};
  for (const auto& [field, label] : addresses) {
    const std::string& value = std::string_view(field) == "URL" ? p.url : p.banner_url;
    if (m.count(field)) continue;
    if (has_blank(value) || has_control_byte(value)) {
      m[field] = std::string(label) + " may not hold blanks or control characters (a blank in an address is written %20).";
    }
  }
  const struct {
    const char* field;
    const char* label;
    const std::string* value;
    bool commas;
    std::size_t digits;
  } numbers[] = {
      {"MAXDIS", "MAX DISPLAYS", &p.max_displays, true, LIMIT_DIGITS},
      {"MAXCLI", "MAX CLICKS", &p.max_clicks, true, LIMIT_DIGITS},
      {"WIDTH", "WIDTH", &p.width, false, BANNER_SIZE_DIGITS},
      {"HEIGHT", "HEIGHT", &p.height, false, BANNER_SIZE_DIGITS},
  };
  for (const auto& n : numbers) {
    std::string digits = *n.value;
    if (n.commas) std::erase(digits, ',');
    if (digits.empty() && (n.commas || n.value->empty())) continue;
    if (is_decimal(digits, n.digits)) continue;
    m[n.field] = std::string(n.label) + " takes a whole number of up to " + std::to_string(n.digits) + " digits" +
                 (n.commas ? " (commas allowed), or nothing for no limit" : ", or nothing") + "; \"" + *n.value +
                 "\" is not one.";
  }
  const auto start = posted_day(p.beg_mo, p.beg_day, p.beg_yr);
  const auto end = posted_day(p.end_mo, p.end_day, p.end_yr);
  if (!start) m["BEG"] = "The START DATE is not a date: choose a month, a day and a year.";
  if (!end) m["END"] = "The ENDING DATE is not a date: choose a month, a day and a year.";
  if (start && end && *end < *start) m["END"] = "The ENDING DATE lies before the START DATE.";
  if (!p.display_cap.empty() && !parse_display_cap(p.display_cap)) {
    m["DISPCAP"] = "At most N displays per visitor per day takes a whole number from 1 to 999999, or nothing for no "
                   "cap; \"" + p.display_cap + "\" is not one.";
  }
  const UploadedFile& upload = uploaded_banner();
  if (upload.present) {
    if (upload.too_large) {
      m["BANNERFILE"] = "The image is larger than " + std::to_string(MAX_BANNER_BYTES / 1024) + " KB.";
    } else if (auto verdict = judge_image(upload.content); !verdict.image) {
      m["BANNERFILE"] = verdict.refusal;
    }
  }
  return m;
}

CalendarDay form_day(const std::string& mo, const std::string& day, const std::string& yr) {
  return {std::atoi(mo.c_str()), std::atoi(day.c_str()), std::atoi(yr.c_str())};
}

// The refused post shown again as it was typed, with the messages.
int show_refused_form(const AccountPost& p, const FieldMessages& messages) {
  AccountFormValues f;
  f.name = p.name;
  f.password = p.password;
  f.url = p.url;
  f.alt = p.alt;
  f.banner_url = p.banner_url;
  f.banner_file = p.banner_file;
  f.text_under = p.text_under;
  f.border = p.border;
  f.target = p.target;
  f.width = p.width;
  f.height = p.height;
  f.img_tag = p.img_tag;
  f.href_tag = p.href_tag;
  f.max_displays = p.max_displays;
  f.max_clicks = p.max_clicks;
  f.display_cap = p.display_cap;
  f.start = form_day(p.beg_mo, p.beg_day, p.beg_yr);
  f.end = form_day(p.end_mo, p.end_day, p.end_yr);
  f.in_default_pool = p.in_default_pool;
  f.notes = split_lines(notes_as_stored(p.notes));
  emit(account_form_page(f, p.is_new, messages));
  return ANSWERED;
}

// The uploaded banner, when one came: stored in the banner directory under
// the account's banner name, as part of the change. Sets the post's banner
// file, its banner address (when the directory is on this site) and an
// empty width and height from the image. Returns false when it could not be
// written.
bool store_uploaded_banner(FileChanges& change, AccountPost& p, const std::string& name, std::string& said) {
  const UploadedFile& upload = uploaded_banner();
  if (!upload.present) return true;
  const ImageInfo image = *judge_image(upload.content).image;
  if (settings().ABS_BANNER.empty()) return false;
  std::string directory = settings().ABS_BANNER;
  add_slash(directory);
  const std::string file = banner_file_name(name, image.extension);
  if (!change.write(directory + file, upload.content)) return false;
  p.banner_file = file;
  if (auto address = banner_directory_address(file)) p.banner_url = *address;
  const std::string w = std::to_string(image.width), h = std::to_string(image.height);
  said = " The banner image " + file + " (" + w + " x " + h + " pixels) is in the banner directory";
  if (p.width.empty() && p.height.empty()) {
    p.width = w;
    p.height = h;
    said += "; its width and height were taken.";
  } else if (p.width != w || p.height != h) {
    said += "; the account keeps the typed width and height (" + p.width + " x " + p.height + ").";
  } else {
    said += ".";
  }
  return true;
}

}  // namespace

int save_account(const std::string& USERNAME, const std::string& PASSWORD, const std::string& URL) {
  AccountPost post = read_account_post(USERNAME, PASSWORD, URL);
  const FieldMessages problems = check_account_post(post);
  if (!problems.empty()) return show_refused_form(post, problems);
  std::string name = USERNAME;
  check_for_spaces(name);

  const std::string& dir = data_directory();
  const StoredAccount before = stored_account(dir, name);
  const std::string& cap = post.display_cap;
  FileChanges change;
  std::string banner_said;
  if (!store_uploaded_banner(change, post, name, banner_said)) {
    return report_unchanged(change, "The account \"" + name + "\" was not saved (its banner image could not be "
                                    "written to the banner directory)");
  }
  AccountRecord record;
  record.max_displays = remove_comma(post.max_displays);
  record.max_clicks = remove_comma(post.max_clicks);
  record.start_date = form_date(post.beg_mo, post.beg_day, post.beg_yr);
  record.end_date = form_date(post.end_mo, post.end_day, post.end_yr);
  record.width = post.width;
  record.height = post.height;
  record.text_under = decode_quote(post.text_under);
  record.border = post.border;
  record.target = post.target;
  record.image_attributes = decode_quote(post.img_tag);
  record.link_attributes = decode_quote(post.href_tag);
  record.notes = notes_lines(notes_as_stored(decode_quote(post.notes)));
  // The record first: the lists never name an account whose files are not
  // all written.
  bool saved = change.write(account_password_file(dir, name), account_password_text(PASSWORD)) &&
               change.write(account_alt_file(dir, name), account_alt_text(post.alt)) &&
               change.write(account_url_file(dir, name), account_urls_text({URL, post.banner_url, post.banner_file})) &&
               change.write(account_record_file(dir, name), account_record_text(record)) &&
               (cap.empty() ? change.remove(display_cap_file(dir, name))
                            : change.write(display_cap_file(dir, name), cap + "\n"));
  const std::string defaultgp = default_group_file(dir);
  saved = saved && change.rewrite(defaultgp, post.in_default_pool ? list_add_once(name, false) : list_remove(name));
  saved = saved && change.rewrite(quenby_file(), list_add_once(name, true));
  // Only the names of the changed fields go on record: a new password shows
  // as PASSWORD alone. A save that cannot be put on record is taken back.
  saved = saved && append_audit_entry("morrel", post.is_new ? "account created" : "account saved", name,
                                      changed_fields(before.names, before.values, stored_account(dir, name).values)).ok();
  if (!saved) return report_unchanged(change, "The account \"" + name + "\" was not saved");
  std::string said = "The account \"" + name + "\" was saved.";
  if (name != USERNAME) said = "The account \"" + USERNAME + "\" was saved as \"" + name + "\" (blanks become _).";
  note_change(said + banner_said);
  if (!settings().javascript) {
    print_location_main();
    return ANSWERED;
  }
  return post.is_new ? RELOAD_MAIN : CLOSE_POPUP;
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
  removed = removed && append_audit_entry("morrel", "account removed", account).ok();
  if (!removed) return report_unchanged(change, "The account \"" + account + "\" was not removed");
  note_change("The account \"" + account + "\" was removed from the account list and every rotation. Its files and "
              "logs are kept: RESTORE brings it back.");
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
  if (!change.rewrite(quenby_file(), list_append(account)) || !append_audit_entry("morrel", "account restored", account).ok()) {
    return report_unchanged(change, "The account \"" + account + "\" was not restored");
  }
  note_change("The account \"" + account + "\" is listed again. Put it back into its rotations with its editor and "
              "the group editors.");
  print_location_main();
  return ANSWERED;
}
