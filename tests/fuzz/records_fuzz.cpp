// records_fuzz: the account record readers over arbitrary files.
//
// Input: three texts split at NUL bytes: a line number, blank.url, and the
// content given to every file of the account "acme" (.inf, .url, .alt,
// .pas; it may hold NUL bytes). When blank.url's text starts with "-",
// acme.url is left out, so that the error account's file is read instead.
#include "fuzz_support.h"

namespace {

// Line `item` as the readers see it (from 1), or "" past the end.
std::string line_at(const std::vector<std::string>& lines, long long item) {
  if (item < 1 || static_cast<std::size_t>(item) > lines.size()) return "";
  return lines[static_cast<std::size_t>(item - 1)];
}

void check_read_lines(const std::string& path, const std::string& content) {
  auto lines = read_lines(path);
  FUZZ_CHECK(lines);
  std::string joined;
  for (const auto& l : *lines) joined += l + "\n";
  if (!content.empty() && content.back() != '\n') joined.pop_back();
  FUZZ_CHECK(joined == content);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& ws = fuzz::Workspace::get();
  ws.reset();
  auto parts = fuzz::split_input(data, size, 3);
  const std::string& content = parts[2];
  const std::string& blank = parts[1];
  bool without_url = !blank.empty() && blank[0] == '-';
  for (const char* ext : {".inf", ".alt", ".pas"}) ws.write_data(std::string("acme") + ext, content);
  if (!without_url) ws.write_data("acme.url", content);
  ws.write_data("blank.url", blank);
  const auto lines = fuzz::lines_of(content);

  const std::string inf = ws.data() + "acme.inf";
  check_read_lines(inf, content);
  long long wanted = std::strtoll(parts[0].c_str(), nullptr, 10);
  int item = wanted < -1000 ? -1000 : wanted > 100000 ? 100000 : static_cast<int>(wanted);
  for (int i : {item, 1, 2, 3, 12, static_cast<int>(lines.size()), static_cast<int>(lines.size()) + 1}) {
    fuzz::check_cut_line(get_from_file(inf, i), line_at(lines, i), 499);
  }
  FUZZ_CHECK(get_from_file(ws.data() + "missing.inf", 1) == "ERROR");

  // A line that reads "ERROR" cannot be told from a missing file.
  std::string alt = get_ALT("acme");
  if (line_at(lines, 1).substr(0, 299) == "ERROR") FUZZ_CHECK(alt == "Click here for more information!");
  else fuzz::check_cut_line(alt, line_at(lines, 1), 299);
  fuzz::check_cut_line(get_password("acme"), line_at(lines, 1), 99);

  // The banner image URL is line 2 of the .url file (of blank.url when the
  // account has none), or the placeholder: never some other text.
  const auto url_lines = without_url ? fuzz::lines_of(blank) : lines;
  std::string image = get_EXT_URL("acme");
  if (image != PLACEHOLDER_IMAGE_URL) {
    fuzz::check_cut_line(image, line_at(url_lines, 2), 299);
    FUZZ_CHECK(!image.empty() && line_at(url_lines, 1).substr(0, 299) != image);
  }
  if (!without_url) fuzz::check_cut_line(get_URL("acme"), line_at(lines, 1), 199);
  else FUZZ_CHECK(get_URL("acme") == "ERROR");
  return 0;
}
