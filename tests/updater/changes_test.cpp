// The whole-or-nothing change of several files: what its undo puts back.
#include <gtest/gtest.h>

#include "changes.h"
#include "locked_files.h"
#include "records.h"
#include "test_env.h"

#include <filesystem>
#include <optional>
#include <string>

namespace {

// The undo puts back what the change replaced, but never over what another
// writer wrote since: that writer's file stays as it left it.
TEST(FileChanges, UndoNeverUndoesAnotherWritersChange) {
  const struct {
    const char* what;
    std::optional<std::string> before;  // nullopt: the change creates the file
    bool written_since;
  } cases[] = {
      {"an existing file", std::string("old\n"), false},
      {"an existing file written since", std::string("old\n"), true},
      {"a new file", std::nullopt, false},
      {"a new file written since", std::nullopt, true},
  };
  for (const auto& c : cases) {
    testenv::TempDirs dirs;
    const std::string file = dirs.data() + "quenby.dat";
    if (c.before) dirs.write_data("quenby.dat", *c.before);
    FileChanges change;
    ASSERT_TRUE(change.write(file, "ours\n")) << c.what;
    if (c.written_since) {
      ASSERT_TRUE(write_file_atomically(file, "theirs\n").changed()) << c.what;
    }
    const bool whole = change.undo();
    const std::optional<std::string> now = read_whole_file(file);
    if (c.written_since) {
      EXPECT_EQ(now, std::optional<std::string>("theirs\n")) << c.what;
    } else {
      EXPECT_EQ(now, c.before) << c.what;
      EXPECT_TRUE(whole) << c.what;
    }
    if (c.before && c.written_since) {
      EXPECT_FALSE(whole) << c.what << ": its old content is not back";
    }
  }
}

}  // namespace
