// settings_fuzz: the settings readers over arbitrary global.dat, java.dat
// and abs_banner.dat files.
//
// Input: four texts split at NUL bytes: java.dat, abs_banner.dat, PATH_INFO
// ("-": unset), and global.dat (which may hold NUL bytes).
#include "fuzz_support.h"

namespace {

// Each setting is the start of its own line, in the nine-line order, cut to
// its capacity and never holding a line end.
void check_setting(const std::string& value, const std::vector<std::string>& lines, std::size_t line,
                   std::size_t capacity) {
  fuzz::check_cut_line(value, line < lines.size() ? lines[line] : "", capacity);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& ws = fuzz::Workspace::get();
  ws.reset();
  auto parts = fuzz::split_input(data, size, 4);
  const std::string& global = parts[3];
  ws.write(ws.root() + "/global.dat", global);

  int loaded = 0;
  ws.in_root([&] { loaded = load_global_variables(); });
  FUZZ_CHECK(loaded == 1);
  auto lines = fuzz::lines_of(global);
  check_setting(LOG_PATH, lines, 0, 299);
  check_setting(GRAPH_IMAGE, lines, 1, 299);
  check_setting(QUENBY_LOGO, lines, 2, 299);
  check_setting(COOKIE_DEFINED_SERVER, lines, 3, 199);
  check_setting(REDIRECT_VIRTUAL_URL_PATH, lines, 4, 199);
  check_setting(ABS_BANNER, lines, 5, 299);
  check_setting(ABS_ADDRESS, lines, 6, 299);
  check_setting(ZEPRA_HEADER, lines, 8, 399);
  FUZZ_CHECK(cookie_auth == 0 || cookie_auth == 1);
  FUZZ_CHECK(get_ABS_ADDRESS() == ABS_ADDRESS);

  const bool path_info = parts[2] != "-";
  fuzz::set_env("PATH_INFO", path_info ? std::optional<std::string>(parts[2]) : std::nullopt);
  const std::string full_path = REDIRECT_VIRTUAL_URL_PATH + (path_info ? parts[2] : "");
  fuzz::check_cut_line(get_path(), full_path, 499);

  // The option files are read from the scratch data directory, whatever
  // data directory the fuzzed global.dat named.
  LOG_PATH = ws.data();
  ws.write_data("java.dat", parts[0]);
  javascript = 1;
  FUZZ_CHECK(load_javascript() == 1);
  char first = parts[0].empty() ? '\0' : parts[0][0];
  FUZZ_CHECK(javascript == ((first == 'D' || first == 'd') ? 0 : 1));

  ws.write_data("abs_banner.dat", parts[1]);
  fuzz::check_cut_line(get_ABS_BANNER(), parts[1].substr(0, parts[1].find('\n')), 299);
  return 0;
}
