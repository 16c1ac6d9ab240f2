// group_actions.cpp: creating, relisting and removing rotation groups,
// adding an account to a group or taking it out, and the group editors'
// save, which sets every account's weight (its number of lines) in a group.
//
// Every group file is replaced whole (or appended to by one line), so the ad
// server, which reads group files without a lock, sees the old group or the
// new one and never a group half rebuilt.
#include "updater.h"

#include "audit_log.h"

#include "changes.h"
#include "data_files.h"
#include "lists.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

std::string group_directory() { return group_list_file(data_directory()); }

// The account's weight set by the editor: how many of its three boxes are
// ticked. A box is looked up under the field name the browser sends, the
// account name form-encoded, so that "Tom&Jerry" finds Tom%26Jerry_1.
int ticked_boxes(const std::unordered_map<std::string, std::string>& fields, const std::string& account) {
  const std::string prefix = form_encode(account) + "_";
  int ticked = 0;
  for (char box : {'1', '2', '3'}) {
    auto it = fields.find(prefix + box);
    if (it == fields.end()) continue;
    std::string value = it->second;
    if (remove_ret(value) == "on") ++ticked;
  }
  return ticked;
}

// The group's new lines after an editor save, in time linear in the lines
// and the accounts (the save holds the group's lock meanwhile). It is as if
// each account of quenby.dat, in its order, were taken out of the file (a
// removal that finds the account also drops blank lines) and appended again
// once per ticked box. So the accounts of quenby.dat end in account-list
// order, each where it is listed last; lines of other names stay where they
// are.
std::vector<std::string> apply_weights(const std::vector<std::string>& lines, const std::vector<std::string>& accounts) {
  struct Listed {
    std::size_t last = 0;  // its last place in quenby.dat
    int times = 0;
    int weight = 0;
  };
  const auto fields = parse_all();
  std::unordered_map<std::string_view, Listed> listed;
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    if (is_blank(accounts[i])) continue;  // no account has a blank name
    auto [it, first] = listed.try_emplace(accounts[i]);
    if (first) it->second.weight = ticked_boxes(fields, accounts[i]);
    it->second.last = i;
    ++it->second.times;
  }
  // A removal finds the account when the group holds it, or, for an account
  // listed twice, the lines its first listing appended.
  bool drops_blanks = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return listed.count(l) > 0; });
  for (const auto& [name, account] : listed) drops_blanks = drops_blanks || (account.times > 1 && account.weight > 0);

  std::vector<std::string> after;
  for (const auto& line : lines) {
    if (listed.count(line) || (drops_blanks && is_blank(line))) continue;
    after.push_back(line);
  }
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    auto it = listed.find(accounts[i]);
    if (it == listed.end() || it->second.last != i) continue;
    after.insert(after.end(), static_cast<std::size_t>(it->second.weight), accounts[i]);
  }
  return after;
}

// Step 2 of both editors: one replacement of the group file. Without an
// account list no account is changed.
bool save_weights(FileChanges& change, const std::string& file) {
  auto accounts = read_lines(account_list_file(data_directory()));
  if (!accounts) return true;
  return change.rewrite(file, [&](const std::optional<std::string>& current) -> std::optional<std::string> {
    const std::vector<std::string> before = current ? split_lines(*current) : std::vector<std::string>();
    std::vector<std::string> after = apply_weights(before, *accounts);
    if (after == before) return std::nullopt;
    return join_lines(after);
  });
}

std::string group_words(const std::string& group) { return "The group \"" + group + "\""; }

}  // namespace

namespace {

// Makes the group's file when it is missing (an existing file of that name
// keeps its accounts), rewrites the group list with `listing` and puts the
// change on record as `action`. 0 when all is done; else the refusal of the
// name or the failure has answered, the failure saying that the group
// `not_done`.
int list_group(const std::string& group, const FileRewrite& listing, const std::string& not_done, const char* action) {
  auto file = group_file(group);
  if (!file) return refuse_group_name(group);
  FileChanges change;
  if (!change.rewrite(*file, create_when_missing()) || !change.rewrite(group_directory(), listing) ||
      !append_audit_entry("morrel", action, group).ok()) {
    return report_unchanged(change, group_words(group) + not_done);
  }
  return 0;
}

}  // namespace

// The group forms send the group in the field USERNAME.
int create_group(const std::string& group_name, const std::string&, const std::string&) {
  std::string name = group_name;
  check_for_spaces(name);
  if (int answered = list_group(name, list_add_once(name, true), " was not created", "group created")) return answered;
  note_change(group_words(name) + " was created.");
  if (settings().javascript) return RELOAD_GROUPINGS;
  print_location_groupings();
  return ANSWERED;
}

int relist_group(const std::string& group, const std::string&, const std::string&) {
  if (int answered = list_group(group, list_append(group), " was not listed again", "group restored")) return answered;
  note_change(group_words(group) + " is listed again.");
  print_location_groupings();
  return ANSWERED;
}

int remove_group(const std::string& group, const std::string&, const std::string&) {
  auto file = group_file(group);
  if (!file) return refuse_group_name(group);
  FileChanges change;
  bool removed = change.rewrite(group_directory(), list_remove(group));
  // Every name that maps to the default group's file ("defaultgp",
  // "/defaultgp.grp", "/defaultgp", ...) only loses its listing: the default
  // group's file is never deleted. The accounts stay in their other groups.
  if (removed && get_group_file_name(group) != DEFAULT_GROUP) removed = change.remove(*file);
  removed = removed && append_audit_entry("morrel", "group removed", group).ok();
  if (!removed) return report_unchanged(change, group_words(group) + " was not removed");
  note_change(group_words(group) + " was removed; its accounts stay in their other rotations.");
  if (settings().javascript) return RELOAD_GROUPINGS;
  print_location_groupings();
  return ANSWERED;
}

namespace {

// Rewrites the list of `group` with `edit` of `account`, puts it on record
// as `action` (the account named as the changed field), and answers with
// the groupings page, or with the refusal of a name or the failure (the
// account `not_done` the group). Returns ANSWERED.
int edit_group_for(const std::string& account, const std::string& group, const FileRewrite& edit,
                   const char* not_done, const char* action) {
  if (!is_plain_name(account)) return refuse_account_name(account);
  auto file = group_file(group);
  if (!file) return refuse_group_name(group);
  FileChanges change;
  if (!change.rewrite(*file, edit) || !append_audit_entry("morrel", action, group, {account}).ok()) {
    return report_unchanged(change, "The account \"" + account + "\" was not " + not_done + " the group \"" + group + "\"");
  }
  note_change("The account \"" + account + "\" was " + not_done + " the group \"" + group + "\".");
  print_location_groupings();
  return ANSWERED;
}

}  // namespace

// The group pages send the account in USERNAME and the group in URL.
int remove_from_group(const std::string& account, const std::string&, const std::string& group) {
  return edit_group_for(account, group, list_remove(account), "taken out of", "account taken out of group");
}

int add_to_group(const std::string& account, const std::string&, const std::string& group_name) {
  std::string group = group_name;
  check_for_spaces(group);
  // One more line: the account's weight rises by one.
  return edit_group_for(account, group, list_append(account), "added to", "account added to group");
}

namespace {

// The save of a group editor: every account's weight in the group `group`,
// or the refusal of its name. 0 when the weights were saved; else the
// action has answered, and `what` names the weights in the answer.
int save_editor(const std::string& group, const std::string& what) {
  auto file = group_file(group);
  if (!file) return refuse_group_name(group);
  FileChanges change;
  if (!save_weights(change, *file) || !append_audit_entry("morrel", "weights saved", group).ok()) return report_unchanged(change, what + " were not saved");
  return 0;
}

}  // namespace

// The group editors send the group's name in the field PASSWORD.
int save_group_editor(const std::string&, const std::string& group, const std::string&) {
  if (int answered = save_editor(group, "The weights of the group \"" + group + "\"")) return answered;
  note_change("The weights of the group \"" + group + "\" were saved.");
  if (settings().javascript) return CLOSE_POPUP;
  print_location_groupings();
  return ANSWERED;
}

int save_default_group_editor(const std::string&, const std::string& group, const std::string&) {
  if (int answered = save_editor(group, "The weights of the default group")) return answered;
  note_change("The weights of the default group were saved.");
  // This editor is part of the main page, whatever the pop-up setting.
  print_location_main();
  return ANSWERED;
}
