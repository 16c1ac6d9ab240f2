// List files, the group file name and the lock protocol.
#include <gtest/gtest.h>

#include "log_fixture.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace {

using logfix::slurp;

class Lists : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dirs.data() + name; }
  ino_t inode(const std::string& name) const {
    struct stat st {};
    return ::stat(path(name).c_str(), &st) == 0 ? st.st_ino : 0;
  }
  testenv::TempDirs dirs;
};

TEST_F(Lists, RemoveFromFile) {
  const struct {
    const char* before;
    const char* item;
    const char* after;
  } cases[] = {
      // every copy goes, and blank lines and lines beginning with a space with it
      {"acme\nzed\nacme\n indented\nacme\n\nbob\n", "acme", "zed\nbob\n"},
      {"acme\nacme\n", "acme", ""},
      {"acme\nbob", "bob", "acme\n"},                 // a last line without its line end
      {"acme\nbob\n", "acme\nrest", "bob\n"},         // the entry is cut at its line feed
      {"Acme\nacme2\nacme\n", "acme", "Acme\nacme2\n"},  // exact and case-sensitive
  };
  for (const auto& c : cases) {
    dirs.write_data("g.grp", c.before);
    EXPECT_EQ(remove_from_file(c.item, path("g.grp")), 1);
    EXPECT_EQ(slurp(path("g.grp")), c.after) << c.before;
  }
}

TEST_F(Lists, RemovingWhatIsNotThereTouchesNothing) {
  dirs.write_data("g.grp", "acme\n\n odd\n");
  ino_t before = inode("g.grp");
  EXPECT_EQ(remove_from_file("bob", path("g.grp")), 1);
  EXPECT_EQ(remove_from_file("", path("g.grp")), 1);
  EXPECT_EQ(inode("g.grp"), before);  // not rewritten: blank lines stay too
  EXPECT_EQ(slurp(path("g.grp")), "acme\n\n odd\n");
  EXPECT_EQ(remove_from_file("acme", path("missing.grp")), 1);
  EXPECT_FALSE(std::filesystem::exists(path("missing.grp")));
}

TEST_F(Lists, RewriteKeepsNoHelperFiles) {
  dirs.write_data("g.grp", "a\nb\nc\n");
  remove_from_file("b", path("g.grp"));
  alpha_file(path("g.grp"));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dirs.data())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"g.grp"});
}

TEST_F(Lists, IsInFile) {
  dirs.write_data("q.dat", "acme\nbob\n\nCarl\nlonger name\n");
  const struct {
    const char* entry;
    const char* file;
    int expected;
  } cases[] = {
      {"acme", "q.dat", 1},    {"bob\n", "q.dat", 1},  {"carl", "q.dat", 0},   {"Carl", "q.dat", 1},
      {"longer", "q.dat", 0},  {"", "q.dat", 0},       {"\nacme", "q.dat", 0}, {"acme", "none.dat", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(is_in_file(c.entry, path(c.file)), c.expected) << c.entry;
}

TEST_F(Lists, AddOnceAndAdd) {
  EXPECT_EQ(add_to_file_once("acme", path("q.dat")), 0);  // a missing list is created
  EXPECT_EQ(slurp(path("q.dat")), "acme\n");
  ino_t before = inode("q.dat");
  EXPECT_EQ(add_to_file_once("acme", path("q.dat")), 1);
  EXPECT_EQ(slurp(path("q.dat")), "acme\n");
  EXPECT_EQ(inode("q.dat"), before);
  EXPECT_EQ(add_to_file("acme", path("q.dat")), 0);
  EXPECT_EQ(add_to_file("bob\nignored", path("q.dat")), 0);
  EXPECT_EQ(slurp(path("q.dat")), "acme\nacme\nbob\n");
  EXPECT_FALSE(std::filesystem::exists(path("q.dat.lck")));
}

TEST_F(Lists, AlphaFile) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"Zeta\nalpha\nBeta\n", "Beta\nZeta\nalpha\n"},  // upper case before lower case
      {"abcdefgX\nabcdefgA\n", "abcdefgA\nabcdefgX\n"},  // the whole line decides
      {"abc\nab\n", "ab\nabc\n"},                        // a prefix comes first
      {"b\na", "a\nb\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    dirs.write_data("q.dat", c.before);
    EXPECT_EQ(alpha_file(path("q.dat")), 1);
    EXPECT_EQ(slurp(path("q.dat")), c.after) << c.before;
  }
  EXPECT_EQ(alpha_file(path("missing.dat")), 0);
  EXPECT_FALSE(std::filesystem::exists(path("missing.dat")));
}

TEST_F(Lists, AlphaFileSortsLongListsCompletely) {
  // 61 names in order with one appended that belongs first, and 300 names
  // in no order: one call sorts both completely, losing nothing.
  for (int size : {61, 300}) {
    std::vector<std::string> names;
    for (int i = 0; i < size; ++i) names.push_back("name" + std::to_string(1000 + i));
    if (size > 100) std::shuffle(names.begin(), names.end(), std::mt19937(7));
    names.push_back("aaa_first");
    std::string content;
    for (const auto& n : names) content += n + "\n";
    dirs.write_data("q.dat", content);
    EXPECT_EQ(alpha_file(path("q.dat")), 1);
    std::sort(names.begin(), names.end());
    std::string expected;
    for (const auto& n : names) expected += n + "\n";
    EXPECT_EQ(slurp(path("q.dat")), expected) << size;
  }
}

TEST_F(Lists, GroupFileName) {
  const struct {
    std::string group, file;
  } cases[] = {
      {"sports", "sports"},
      {"/sports/news", "sports_news"},
      {"/sports/", "sports_"},
      {"/defaultgp.grp", "defaultgp"},
      {"/a/b.html/c", "a_b"},
      {"sports\nrest", "sports"},
      {"/x" + std::string(300, 'y'), "x" + std::string(198, 'y')},
  };
  for (const auto& c : cases) EXPECT_EQ(get_group_file_name(c.group), c.file) << c.group;
}

TEST_F(Lists, RemoveFromAllRotations) {
  dirs.write_data("defaultgp.grp", "acme\nbob\nacme\n");
  dirs.write_data("quengrp.dat", "sports\n/news/local\n\nempty\n");
  dirs.write_data("sports.grp", "bob\nacme\nacme\nacme\n");
  dirs.write_data("news_local.grp", "acme\n");
  dirs.write_data("empty.grp", "");
  dirs.write_data("other.grp", "acme\n");  // not listed in quengrp.dat
  EXPECT_EQ(remove_from_all_rotations("acme\n"), 1);
  EXPECT_EQ(slurp(path("defaultgp.grp")), "bob\n");
  EXPECT_EQ(slurp(path("sports.grp")), "bob\n");
  EXPECT_EQ(slurp(path("news_local.grp")), "");
  EXPECT_EQ(slurp(path("empty.grp")), "");
  EXPECT_EQ(slurp(path("other.grp")), "acme\n");
  std::filesystem::remove(path("quengrp.dat"));
  dirs.write_data("defaultgp.grp", "acme\n");
  EXPECT_EQ(remove_from_all_rotations("acme"), 1);
  EXPECT_EQ(slurp(path("defaultgp.grp")), "");
}

// ---------------------------------------------------------------------------
// Locks
// ---------------------------------------------------------------------------

TEST_F(Lists, LockIsAnExclusiveFile) {
  const std::string file = path("quenby.dat");
  EXPECT_EQ(add_lock(file), 1);
  struct stat st {};
  ASSERT_EQ(::stat((file + ".lck").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);  // readable and writable by its owner only
  EXPECT_EQ(remove_lock(file), 1);
  EXPECT_FALSE(std::filesystem::exists(file + ".lck"));
  EXPECT_EQ(remove_lock(file), 1);
  EXPECT_EQ(add_lock(path("no/such/dir/file")), 0);  // fails at once, not after a wait
}

TEST_F(Lists, StaleLockIsBrokenAndTakenOver) {
  const std::string file = path("quenby.dat");
  dirs.write_data("quenby.dat.lck", "");
  ASSERT_TRUE(logfix::age_path(file + ".lck", 60));
  EXPECT_EQ(add_lock(file), 1);
  EXPECT_TRUE(std::filesystem::exists(file + ".lck"));  // held by us now
  remove_lock(file);
  // A lock left by a writer that died a moment ago is broken once it has
  // aged past the bound, before the waiting writer gives up.
  dirs.write_data("quenby.dat.lck", "");
  EXPECT_EQ(add_lock(file), 1);
  remove_lock(file);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dirs.data())) left.push_back(e.path().filename());
  EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(Lists, FreshLockIsWaitedFor) {
  const std::string file = path("quenby.dat");
  const std::string released = path("released");
  ASSERT_EQ(add_lock(file), 1);
  pid_t holder = fork();
  if (holder == 0) {
    // The holder works for a while, then marks and releases.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    dirs.write(released, "yes");
    remove_lock(file);
    _exit(0);
  }
  ASSERT_GT(holder, 0);
  // The lock file was created by this process; the child releases it.
  pid_t waiter = fork();
  if (waiter == 0) {
    int got = add_lock(file);
    bool after_release = std::filesystem::exists(released);
    if (got) remove_lock(file);
    _exit(got == 1 && after_release ? 0 : 1);
  }
  ASSERT_GT(waiter, 0);
  int status = 0;
  waitpid(holder, &status, 0);
  waitpid(waiter, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Lists, LiveLockIsNeverBroken) {
  // A holder that keeps its lock fresh is waited for, and the waiter gives
  // up rather than break it.
  const std::string file = path("quenby.dat");
  ASSERT_EQ(add_lock(file), 1);
  pid_t holder = fork();
  if (holder == 0) {
    for (int i = 0; i < 60; ++i) {
      logfix::age_path(file + ".lck", 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    _exit(0);
  }
  ASSERT_GT(holder, 0);
  EXPECT_EQ(add_lock(file), 0);
  EXPECT_TRUE(std::filesystem::exists(file + ".lck"));
  kill(holder, SIGKILL);
  int status = 0;
  waitpid(holder, &status, 0);
  remove_lock(file);
}

}  // namespace
