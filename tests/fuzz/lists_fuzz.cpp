// lists_fuzz: the list functions over arbitrary list files and entries.
//
// Input: two texts split at the first NUL byte: the entry, and the list
// file's content (which may hold NUL bytes).
#include "fuzz_support.h"

#include <algorithm>

namespace {

std::string file_text(const std::string& path) { return read_whole_file(path).value_or("<missing>"); }

// After a removal no line is the entry; when the entry was there, the other
// lines stay in their order, blank ones and ones starting with a space
// dropped, and when it was not, the file is not touched.
void check_removal(const std::string& list, const std::string& entry, const std::string& before) {
  const auto lines = fuzz::lines_of(before);
  const bool present = !entry.empty() && std::find(lines.begin(), lines.end(), entry) != lines.end();
  FUZZ_CHECK(is_in_file(entry, list) == (present ? 1 : 0));
  FUZZ_CHECK(remove_from_file(entry, list).ok());
  const std::string after = file_text(list);
  if (!present) {
    FUZZ_CHECK(after == before);
    return;
  }
  std::string expected;
  for (const auto& line : lines) {
    if (line != entry && !line.empty() && line[0] != ' ') expected += line + "\n";
  }
  FUZZ_CHECK(after == expected);
  FUZZ_CHECK(is_in_file(entry, list) == 0);
}

// Sorting keeps every line (a last line gains its line feed) and orders
// them by bytes.
void check_sorting(const std::string& list) {
  auto before = fuzz::lines_of(file_text(list));
  auto after = fuzz::lines_of(list_sorted(file_text(list)));
  FUZZ_CHECK(std::is_sorted(after.begin(), after.end()));
  std::sort(before.begin(), before.end());
  FUZZ_CHECK(after == before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& ws = fuzz::Workspace::get();
  ws.reset();
  auto parts = fuzz::split_input(data, size, 2);
  const std::string entry = parts[0].substr(0, parts[0].find('\n'));
  const std::string list = ws.data() + "sports.grp";
  ws.write(list, parts[1]);

  check_removal(list, entry, parts[1]);
  check_sorting(list);

  // Adding once appends the entry a single time, however often it is asked.
  if (entry.empty()) return 0;
  const std::string before = file_text(list);
  const bool present = is_in_file(entry, list) == 1;
  FUZZ_CHECK(add_to_file_once(entry, list).code() == (present ? Status::Code::unchanged : Status::Code::done));
  const std::string once = file_text(list);
  FUZZ_CHECK(present ? once == before : once == list_with(before, entry));
  FUZZ_CHECK(add_to_file_once(entry + "\nrest", list).code() == Status::Code::unchanged);
  FUZZ_CHECK(file_text(list) == once);
  return 0;
}
