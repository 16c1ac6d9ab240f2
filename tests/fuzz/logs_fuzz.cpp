// logs_fuzz: counting and compaction of day logs and lifetime logs over
// arbitrary bytes.
//
// Input: the bytes of a log.
#include "fuzz_support.h"

namespace {

bool same(const LogCounts& a, const LogCounts& b) { return a.displays == b.displays && a.clicks == b.clicks; }

// 5 January 2003, noon UTC: the day log of "today" has a fixed name.
std::time_t fixed_day() { return 1041768000; }

// The compacted form: each total from the largest unit down, displays
// first, no unit below the largest more than nine times.
void check_compacted_form(const std::string& text) {
  static const std::string order = "MKHTBmkhtC";
  std::size_t unit = 0, run = 0;
  for (char c : text) {
    auto at = order.find(c);
    FUZZ_CHECK(at != std::string::npos && at >= unit);
    run = at == unit ? run + 1 : 1;
    unit = at;
    FUZZ_CHECK(run <= 9 || unit == 0 || unit == 5);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& ws = fuzz::Workspace::get();
  ws.reset();
  std::string_view text(reinterpret_cast<const char*>(data), size);

  LogCounts counts = count_log_text(text);
  std::string compact = compact_log_text(counts);
  FUZZ_CHECK(same(count_log_text(compact), counts));
  FUZZ_CHECK(compact_log_text(count_log_text(compact)) == compact);
  FUZZ_CHECK(compact.size() <= text.size());
  check_compacted_form(compact);

  // The same through the files: compaction keeps every total and leaves the
  // compacted form.
  set_clock_source(fixed_day);
  const std::string day_log = day_log_file(data_directory(), get_date(), "acme");
  FUZZ_CHECK(compress_daily_log(day_log) == 1);  // a missing log stays missing
  FUZZ_CHECK(!read_whole_file(day_log));
  ws.write(day_log, text);
  FUZZ_CHECK(compress_daily_log(day_log) == 1);
  auto after = read_whole_file(day_log);
  FUZZ_CHECK(after && *after == compact);

  // A display recorded on top counts exactly one more, compacted or not.
  FUZZ_CHECK(record_display("acme") == 1);
  after = read_whole_file(day_log);
  FUZZ_CHECK(after && count_log_text(*after).displays == counts.displays + 1);
  FUZZ_CHECK(count_log_text(*after).clicks == counts.clicks);
  return 0;
}
