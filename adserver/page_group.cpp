// page_group.cpp: the rotation group of a page from the page's path.
#include "zepra.h"

#include "data_files.h"
#include "lists.h"

#include <cstdlib>

namespace {

// A derived name of this many characters or more is not looked up.
constexpr std::size_t TOO_LONG_GROUP = 198;

}  // namespace

std::string group_of_page(std::string_view page) {
  // The first character is taken to be the leading slash of a path and is
  // skipped whichever variable the value came from.
  std::string name = page_path_group(page);
  if (name.size() >= TOO_LONG_GROUP) return DEFAULT_GROUP;
  // Without "/" or "." the name cannot leave the data directory. The
  // default group is not tested here: get_random_ad opens it anyway.
  for (;;) {
    if (open_group_list(name)) return name;
    auto cut = name.rfind('_');
    if (cut == std::string::npos) return DEFAULT_GROUP;
    name.resize(cut);
  }
}

std::string get_group_name() {
  const char* value = std::getenv("PATH_INFO");
  if (!value) value = std::getenv("DOCUMENT_URI");
  if (!value) value = std::getenv("QUERY_STRING");
  if (!value) return DEFAULT_GROUP;
  return group_of_page(value);
}
