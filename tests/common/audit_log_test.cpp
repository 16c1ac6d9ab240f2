// The audit log's lines, their reading and the append.
#include <gtest/gtest.h>

#include "audit_log.h"
#include "test_env.h"

#include <filesystem>

namespace {

// One instant, 06:13:20 UTC, is printed in three zones: two hours ahead gives 08:13:20, two and a
// half behind gives 03:43:20. The last case covers a negative offset whose minutes are not zero.
TEST(AuditLog, LocalTimeCarriesItsOffset) {
  testenv::ScopedEnv env;
  struct Case {
    const char* zone;
    std::string text;
  };
  const Case cases[] = {
      {"UTC", "2024-06-10T06:13:20+00:00"},
      {"Europe/Berlin", "2024-06-10T08:13:20+02:00"},
      {"America/St_Johns", "2024-06-10T03:43:20-02:30"},
  };
  for (const auto& c : cases) {
    env.set("TZ", c.zone);
    // The C library may keep the zone it read earlier, so each change of TZ is followed by tzset.
    tzset();
    EXPECT_EQ(iso8601_local_time(1718000000), c.text) << c.zone;
  }
  env.set("TZ", std::nullopt);
  // Without this the last zone of the table could stay in force for later tests in the same
  // process.
  tzset();
}

TEST(AuditLog, LinesReadBackAsWritten) {
  const AuditEntry entries[] = {
      {"2024-06-10T08:13:20+02:00", "192.0.2.7", "quist", "account saved", "Shoes", {"password", "display cap"}},
      {"t", "", "morrel", "options saved", "", {}},
      {"t", "::1", "quist", "group saved", "a\tb,c%d\ne", {"x,y"}},  // bytes that would split the line
  };
  for (const auto& e : entries) {
    const std::string line = audit_line(e);
    // The first newline must also be the last character: a raw one from the subject would split
    // the entry into two lines.
    ASSERT_EQ(line.find('\n'), line.size() - 1) << line;
    // The parser gets the line without its closing newline.
    const auto back = parse_audit_line(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(back) << line;
    EXPECT_EQ(back->time, e.time);
    EXPECT_EQ(back->address, e.address);
    EXPECT_EQ(back->program, e.program);
    EXPECT_EQ(back->action, e.action);
    EXPECT_EQ(back->subject, e.subject);
    EXPECT_EQ(back->fields, e.fields);
  }
  EXPECT_FALSE(parse_audit_line("only\tthree\tfields"));
}

TEST(AuditLog, AppendsNewestFirstWithFilter) {
  testenv::TempDirs dirs;
  testenv::ScopedEnv env;
  // The CGI variable for the client's address; the entries below must carry it though no call
  // passes it.
  env.set("REMOTE_ADDR", "198.51.100.4");
  dirs.write_data("audit.log", "garbage line\n");  // a damaged line is skipped, the rest still read
  EXPECT_TRUE(append_audit_entry("quist", "account created", "Shoes").changed());
  EXPECT_TRUE(append_audit_entry("quist", "account saved", "Hats", {"URL"}).changed());
  EXPECT_TRUE(append_audit_entry("quist", "account removed", "Shoes").changed());
  const auto all = read_audit_entries();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].action, "account removed");
  EXPECT_EQ(all[2].action, "account created");
  EXPECT_EQ(all[1].fields, std::vector<std::string>{"URL"});
  EXPECT_EQ(all[1].address, "198.51.100.4");
  // The filter compares the subject, so the Hats entry drops out and index 1 is the oldest Shoes
  // entry.
  const auto shoes = read_audit_entries("Shoes");
  ASSERT_EQ(shoes.size(), 2u);
  EXPECT_EQ(shoes[1].action, "account created");
  const auto text = read_whole_file(audit_log_file(data_directory()));
  EXPECT_EQ(text->rfind("garbage line\n", 0), 0u);  // appended, never rewritten
}

// A log that cannot be written is a failure that names the file: the
// callers take their change back on it.
TEST(AuditLog, AppendThatCannotWriteFailsWithTheFile) {
  testenv::TempDirs dirs;
  // A directory in the file's place makes the open fail even for root, whom permission bits would
  // not stop.
  std::filesystem::create_directory(dirs.data() + "audit.log");  // not a file: no append can open it
  const Status appended = append_audit_entry("morrel", "account saved", "Hats", {"URL"});
  EXPECT_FALSE(appended.ok());
  EXPECT_NE(appended.reason().find("audit.log"), std::string::npos) << appended.reason();
  const Status elsewhere = append_audit_entry_in(dirs.root() + "/missing/", "setup", "installation created", "");
  EXPECT_FALSE(elsewhere.ok());
}

// Names and the two value lists are matched by position: only index 1 differs, "2" against "x",
// which gives "b".
TEST(AuditLog, ChangedFieldsNameOnlyWhatDiffers) {
  EXPECT_EQ(changed_fields({"a", "b", "c"}, {"1", "2", "3"}, {"1", "x", "3"}), std::vector<std::string>{"b"});
  EXPECT_TRUE(changed_fields({"a"}, {"1"}, {"1"}).empty());
}

}  // namespace
