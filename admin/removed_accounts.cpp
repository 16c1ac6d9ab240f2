// removed_accounts.cpp: the RESTORE list. Removing an account takes it out
// of quenby.dat and every rotation but leaves its files and logs; this page
// lists the accounts whose record is still in the data directory while
// quenby.dat no longer names them, each with its lifetime figures and a
// button that posts "restore" to morrel, which lists it again.
#include "admin.h"

#include "data_files.h"
#include "logs.h"

#include <dirent.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// The names of the accounts whose record (.inf) lies in the data directory.
std::vector<std::string> recorded_accounts() {
  std::vector<std::string> names;
  DIR* dir = ::opendir(data_directory().c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string file = entry->d_name;
    if (file.size() <= 4 || !file.ends_with(".inf")) continue;
    const std::string name = file.substr(0, file.size() - 4);
    if (is_plain_name(name) && name.size() <= NAME_CAPACITY) names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string removed_row(const std::string& name) {
  const LogCounts lifetime = count_log_text(read_whole_file(lifetime_log_file(data_directory(), name)).value_or(""));
  std::string row = "<tr><th scope=\"row\" data-label=\"ACCOUNT NAME\"><b>" + html_escape(name) + "</b></th>";
  row += "<td data-label=\"DISPLAYS\" class=\"number\">" + std::to_string(lifetime.displays) + "</td>";
  row += "<td data-label=\"CLICKS\" class=\"number\">" + std::to_string(lifetime.clicks) + "</td>";
  row += "<td class=\"actions\"><form method=post action=" + quoted_attr(program_url("morrel")) + ">" +
         hidden_field("USERNAME", name) + verify_hidden() + hidden_field("URL", "Anything") +
         hidden_field("PASSWORD", "restore") + "<input type=submit value=\"RESTORE\" aria-label=" +
         quoted_attr("RESTORE " + name) + "></form></td></tr>\n";
  return row;
}

}  // namespace

void display_removed_accounts() {
  std::set<std::string> listed;
  if (auto accounts = read_lines(account_list_file(data_directory()))) listed.insert(accounts->begin(), accounts->end());
  std::vector<std::string> removed;
  for (const auto& name : recorded_accounts()) {
    if (!listed.count(name)) removed.push_back(name);
  }
  std::string page = page_start("Administrative Center: RESTORE", "") + page_heading("RESTORE");
  page += "<p>Removed accounts keep their files and all their log information. RESTORE lists one again in the "
          "administration center; put it back into its rotations with its editor (default rotation pool) and the "
          "group editors.</p>\n";
  if (removed.empty()) {
    page += "<p>No removed account is waiting: every account of the data directory is listed.</p>\n";
  } else {
    page += "<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-label=\"Removed accounts\"><table class=\"grid cards\">\n<caption class=\"visually-hidden\">Removed "
            "accounts</caption>\n<thead><tr><th scope=\"col\">ACCOUNT NAME</th><th scope=\"col\">DISPLAYS</th>"
            "<th scope=\"col\">CLICKS</th><th scope=\"col\">OPTIONS</th></tr></thead>\n<tbody>\n";
    for (const auto& name : removed) page += removed_row(name);
    page += "</tbody>\n</table></div>\n<p class=\"hint\">Displays and clicks: the account's lifetime log.</p>\n";
  }
  page += "<form method=post action=" + quoted_attr(program_url("halvik")) + ">" + verify_hidden() +
          "<input type=submit value=\"Main Menu\"></form>\n";
  emit(page + page_end());
}
