// settings_fuzz: the settings readers over arbitrary global.dat and java.dat
// files.
//
// Input: four texts split at NUL bytes: java.dat, two texts no reader takes
// any more (kept so that the seeds keep their form), and global.dat (which
// may hold NUL bytes).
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
  const Settings s = settings();
  auto lines = fuzz::lines_of(global);
  check_setting(s.LOG_PATH, lines, 0, 299);
  check_setting(s.GRAPH_IMAGE, lines, 1, 299);
  check_setting(s.QUENBY_LOGO, lines, 2, 299);
  check_setting(s.COOKIE_DEFINED_SERVER, lines, 3, 199);
  check_setting(s.REDIRECT_VIRTUAL_URL_PATH, lines, 4, 199);
  check_setting(s.ABS_BANNER, lines, 5, 299);
  check_setting(s.ABS_ADDRESS, lines, 6, 299);
  check_setting(s.ZEPRA_HEADER, lines, 8, 399);
  FUZZ_CHECK(s.cookie_auth == 0 || s.cookie_auth == 1);
  FUZZ_CHECK(get_ABS_ADDRESS() == s.ABS_ADDRESS);
  // What the writer makes of the settings read reads back the same.
  Settings again = parse_global_settings(split_lines(global_settings_text(s)));
  again.javascript = s.javascript;
  FUZZ_CHECK(again == s);

  // The option files are read from the scratch data directory, whatever
  // data directory the fuzzed global.dat named.
  fuzz::use_data_directory(ws.data());
  ws.write_data("java.dat", parts[0]);
  FUZZ_CHECK(load_javascript() == 1);
  char first = parts[0].empty() ? '\0' : parts[0][0];
  FUZZ_CHECK(settings().javascript == ((first == 'D' || first == 'd') ? 0 : 1));
  return 0;
}
