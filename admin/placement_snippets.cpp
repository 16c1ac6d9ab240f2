// placement_snippets.cpp: the code a site owner pastes into a page of any
// host to show an account's rotation: a script element and an iframe, one
// pair per group the account stands in (docs/placing-banners.md).
#include "admin.h"

#include "data_files.h"
#include "lists.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The address of the banner program as a page of another host must write
// it: ABS_ADDRESS when it is absolute, else prefixed with this request's
// own origin (without a Host header, as it stands).
std::string vitrine_address() {
  const std::string base = get_ABS_ADDRESS() + "vitrine.exe";
  const char* host = std::getenv("HTTP_HOST");
  if (base.find("://") != std::string::npos || base.rfind("//", 0) == 0 || !host || !*host) return base;
  return request_origin() + base;
}

// The groups that hold the account: the default group first, then those of
// quengrp.dat in its order (the directory ends at its first blank line, as
// the groupings page reads it).
std::vector<std::string> groups_of(const std::string& account) {
  std::vector<std::string> groups;
  if (is_in_file(account, default_group_file(data_directory())) == 1) groups.push_back(DEFAULT_GROUP);
  if (auto listed = read_lines(group_list_file(data_directory()))) {
    for (const auto& group : *listed) {
      if (group.empty() || group == " ") break;
      const std::string file = get_group_file_name(group);
      if (!is_plain_name(file) || file == DEFAULT_GROUP) continue;
      if (is_in_file(account, rotation_list_file(data_directory(), file)) == 1) groups.push_back(group);
    }
  }
  return groups;
}

std::string snippet_box(const std::string& code, const std::string& label) {
  return "<textarea class=\"snippet\" readonly rows=\"3\" cols=\"60\" aria-label=" + quoted_attr(label) +
         " onfocus=\"this.select()\">" + html_escape(code) + "</textarea>";
}

}  // namespace

std::string placement_snippets(const std::string& account) {
  const auto record = read_account_record(data_directory(), account);
  std::string width = record ? cut(record->width, 199) : "ERROR";
  std::string height = record ? cut(record->height, 199) : "ERROR";
  if (!is_decimal(width, BANNER_SIZE_DIGITS) || !is_decimal(height, BANNER_SIZE_DIGITS)) {
    width = "468";
    height = "60";
  }
  std::vector<std::string> groups = groups_of(account);
  std::string s = "<section class=\"section placement\" aria-labelledby=\"placement\">\n"
                  "<h2 id=\"placement\">Place this rotation on any page</h2>\n"
                  "<p class=\"hint\">Paste one of these into a page of any site: the script writes the banner where it "
                  "stands, the frame shows it in a box of the banner's size.</p>\n";
  if (groups.empty()) {
    s += "<p class=\"hint\">This account is in no rotation group yet; the code below shows the "
         "default group.</p>\n";
    groups.push_back(DEFAULT_GROUP);
  }
  const std::string address = vitrine_address();
  for (const auto& group : groups) {
    const std::string query = "?group=" + form_encode(group);
    const std::string script = "<script src=\"" + address + "/script" + query + "\" async></script>";
    const std::string frame = "<iframe src=\"" + address + query + "\" width=\"" + width + "\" height=\"" + height +
                              "\" frameborder=\"0\" scrolling=\"no\" title=\"Advertisement\"></iframe>";
    s += "<h3>" + html_escape(group) + "</h3>\n<p>Script<br>" + snippet_box(script, "Script for " + group) +
         "</p>\n<p>Frame<br>" + snippet_box(frame, "Frame for " + group) + "</p>\n";
  }
  return s + "</section>\n";
}
