// form_checks.cpp: what the account updater's actions share in reading a
// form: the refusals of a name or a field they cannot store, a group's file
// and a date from the three date fields.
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

int refuse_field(const std::string& refusal) {
  print_error_page("ERROR", refusal + " Remove it and save again. Nothing was changed.");
  return ANSWERED;
}

std::optional<std::string> first_refusal(std::initializer_list<CheckedField> fields) {
  for (const auto& f : fields) {
    if (auto refusal = field_refusal(f.field, f.value, f.kind)) return refusal;
  }
  return std::nullopt;
}

std::optional<std::string> group_file(const std::string& group) {
  std::string name = get_group_file_name(group);
  if (!is_plain_name(name)) return std::nullopt;
  return rotation_list_file(data_directory(), name);
}

std::string form_date(const std::string& month, const std::string& day, const std::string& year) {
  return month + "/" + day + "/" + (year.size() > 2 ? year.substr(2, 2) : std::string());
}
