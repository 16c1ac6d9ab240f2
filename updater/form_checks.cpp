// form_checks.cpp: what the account updater's actions share in reading a
// form: the refusals of a name or a field they cannot store, the test for a
// line break, a group's file and a date from the three date fields.
#include "updater.h"

#include "data_files.h"
#include "lists.h"

int refuse_account_name(const std::string& name) {
  print_error_page("ERROR", "The account name \"" + name +
                                "\" cannot be used: an account name may not hold \"/\", \"\\\" or control "
                                "characters. Nothing was changed.");
  return ANSWERED;
}

int refuse_group_name(const std::string& group) {
  print_error_page("ERROR", "The group name \"" + group +
                                "\" cannot be used: its file name would be empty or hold \"/\", \"\\\" or "
                                "control characters. Nothing was changed.");
  return ANSWERED;
}

int refuse_line_break(const std::string& field) {
  print_error_page("ERROR", "The field " + field +
                                " holds a line break, which this field cannot store. Remove the line break and "
                                "save again. Nothing was changed.");
  return ANSWERED;
}

bool holds_line_break(const std::string& value) { return value.find_first_of("\r\n") != std::string::npos; }

std::optional<std::string> group_file(const std::string& group) {
  std::string name = get_group_file_name(group);
  if (!is_plain_name(name)) return std::nullopt;
  return rotation_list_file(data_directory(), name);
}

std::string form_date(const std::string& month, const std::string& day, const std::string& year) {
  return month + "/" + day + "/" + (year.size() > 2 ? year.substr(2, 2) : std::string());
}
