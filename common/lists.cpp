// lists.cpp: the list files and the edits of a list's text (lists.h).
#include "lists.h"

#include "data_files.h"
#include "locked_files.h"
#include "records.h"
#include "request.h"
#include "settings.h"

#include <algorithm>
#include <vector>

namespace {

// Text after the first line feed is dropped, so an entry stays on one line: "ad1\nad2" gives
// "ad1".
std::string first_line(const std::string& s) {
  auto nl = s.find('\n');
  return nl == std::string::npos ? s : s.substr(0, nl);
}

}  // namespace

// Whole lines are compared, so "ad1" is not found in a list that holds only "ad10".
bool list_holds(const std::optional<std::string>& list, const std::string& entry) {
  if (!list) return false;
  for (const auto& line : split_lines(*list)) {
    if (line == entry) return true;
  }
  return false;
}

std::string list_with(const std::optional<std::string>& list, const std::string& entry) {
  std::string out = list.value_or("");
  // An empty list gets no line feed here, or it would begin with a blank line.
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out + entry + "\n";
}

std::optional<std::string> list_without(const std::optional<std::string>& list, const std::string& entry) {
  // The nullopt tells replace_file_atomically to write nothing.
  if (!list_holds(list, entry)) return std::nullopt;
  auto lines = split_lines(*list);
  // Every copy goes at once, so an account of weight 3 loses all three lines.
  std::erase_if(lines, [&](const std::string& line) { return line == entry || is_blank(line); });
  return join_lines(lines);
}

std::string list_sorted(std::string_view list) {
  std::vector<std::string> lines = split_lines(list);
  std::stable_sort(lines.begin(), lines.end());
  return join_lines(lines);
}

int is_in_file(const std::string& AD, const std::string& filename) {
  std::string entry = first_line(AD);
  // Without this test an empty entry would match a blank line of the list.
  if (entry.empty()) return 0;
  return list_holds(read_whole_file(filename), entry) ? 1 : 0;
}

Status add_to_file_once(const std::string& ITEM, const std::string& filename) {
  const std::string entry = first_line(ITEM);
  return append_computed_under_lock(filename, [&](const std::optional<std::string>& current) -> std::optional<std::string> {
    // The substr works because list_with leaves the old text as its prefix: for "a" and entry "b"
    // it builds "a\nb\n", and "\nb\n" is appended.
    if (list_holds(current, entry)) return std::nullopt;
    // What list_with adds: a last line without its line feed gets one, so
    // that the entry never joins it.
    return list_with(current, entry).substr(current ? current->size() : 0);
  });
}

Status remove_from_file(const std::string& ITEM, const std::string& filename) {
  const std::string entry = first_line(ITEM);
  // A list without the entry is not even locked.
  if (!is_in_file(entry, filename)) return Status::unchanged();
  // The test above ran without the lock, so list_without looks again at the text read under it; an
  // entry gone meanwhile gives unchanged.
  return replace_file_atomically(filename, [&](const std::optional<std::string>& current) { return list_without(current, entry); });
}

std::string page_path_group(std::string_view path) {
  if (!path.empty()) path.remove_prefix(1);
  std::string group(path.substr(0, path.find('.')));
  // Different paths can share a group: "/a/b.html" and "/a_b.html" both give a_b.
  std::replace(group.begin(), group.end(), '/', '_');
  return group;
}

std::string get_group_file_name(const std::string& group_name) {
  std::string name = first_line(group_name);
  if (name.empty() || name[0] != '/') return name;
  std::string group = page_path_group(name);
  return cut_to(group, NAME_CAPACITY);
}

Status remove_from_all_rotations(const std::string& AD) {
  const std::string entry = first_line(AD);
  // Every list is tried, whatever became of the others; the first failure
  // is the one reported.
  Status result = Status::unchanged();
  auto take_out = [&](const std::string& file) {
    const Status s = remove_from_file(entry, file);
    // A failure, once stored, stays; until then a change replaces unchanged, and a failure
    // replaces either: unchanged, done, failed, done ends as failed.
    if (result.ok() && (!s.ok() || s.changed())) result = s;
  };
  const std::string& dir = settings().LOG_PATH;
  take_out(default_group_file(dir));
  if (auto groups = read_lines(group_list_file(dir))) {
    for (const auto& group : *groups) {
      if (is_blank(group)) continue;
      // A group listed twice does no harm: the second pass finds no entry and leaves the result
      // alone.
      take_out(rotation_list_file(dir, get_group_file_name(group)));
    }
  }
  return result;
}
