// List files, the group file name and the lock protocol.
#include <gtest/gtest.h>

#include "log_fixture.h"
#include "list_writers.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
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
    EXPECT_TRUE(remove_from_file(c.item, path("g.grp")).changed()) << c.before;
    EXPECT_EQ(slurp(path("g.grp")), c.after) << c.before;
  }
}

TEST_F(Lists, RemovingWhatIsNotThereTouchesNothing) {
  dirs.write_data("g.grp", "acme\n\n odd\n");
  ino_t before = inode("g.grp");
  EXPECT_EQ(remove_from_file("bob", path("g.grp")).code(), Status::Code::unchanged);
  EXPECT_EQ(remove_from_file("", path("g.grp")).code(), Status::Code::unchanged);
  EXPECT_EQ(inode("g.grp"), before);  // not rewritten: blank lines stay too
  EXPECT_EQ(slurp(path("g.grp")), "acme\n\n odd\n");
  EXPECT_EQ(remove_from_file("acme", path("missing.grp")).code(), Status::Code::unchanged);
  EXPECT_FALSE(std::filesystem::exists(path("missing.grp")));
}

TEST_F(Lists, RewriteKeepsNoHelperFiles) {
  dirs.write_data("g.grp", "a\nb\nc\n");
  remove_from_file("b", path("g.grp"));
  add_to_file_once("d", path("g.grp"));
  write_file_atomically(path("g.grp"), "x\n");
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

TEST_F(Lists, AddOnce) {
  EXPECT_TRUE(add_to_file_once("acme", path("q.dat")).changed());  // a missing list is created
  EXPECT_EQ(slurp(path("q.dat")), "acme\n");
  ino_t before = inode("q.dat");
  EXPECT_EQ(add_to_file_once("acme", path("q.dat")).code(), Status::Code::unchanged);
  EXPECT_EQ(add_to_file_once("acme\nignored", path("q.dat")).code(), Status::Code::unchanged);
  EXPECT_EQ(slurp(path("q.dat")), "acme\n");
  EXPECT_EQ(inode("q.dat"), before);
  EXPECT_TRUE(add_to_file_once("bob\nignored", path("q.dat")).changed());
  EXPECT_EQ(slurp(path("q.dat")), "acme\nbob\n");
  EXPECT_FALSE(std::filesystem::exists(path("q.dat.lck")));
  // A list edited by hand whose last line has no line feed: the entry goes
  // on a line of its own.
  dirs.write_data("q.dat", "acme\nbob");
  EXPECT_TRUE(add_to_file_once("carl", path("q.dat")).changed());
  EXPECT_EQ(slurp(path("q.dat")), "acme\nbob\ncarl\n");
}

// The order of a sorted list (the account list and the group list, sorted
// by the updater after each new name).
TEST_F(Lists, ListSorted) {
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
  for (const auto& c : cases) EXPECT_EQ(list_sorted(c.before), c.after) << c.before;
}

TEST_F(Lists, ListSortedSortsLongListsCompletely) {
  // 61 names in order with one appended that belongs first, and 300 names
  // in no order: one call sorts both completely, losing nothing.
  for (int size : {61, 300}) {
    std::vector<std::string> names;
    for (int i = 0; i < size; ++i) names.push_back("name" + std::to_string(1000 + i));
    if (size > 100) std::shuffle(names.begin(), names.end(), std::mt19937(7));
    names.push_back("aaa_first");
    std::string content;
    for (const auto& n : names) content += n + "\n";
    std::sort(names.begin(), names.end());
    std::string expected;
    for (const auto& n : names) expected += n + "\n";
    EXPECT_EQ(list_sorted(content), expected) << size;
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
  EXPECT_TRUE(remove_from_all_rotations("acme\n").changed());
  EXPECT_EQ(slurp(path("defaultgp.grp")), "bob\n");
  EXPECT_EQ(slurp(path("sports.grp")), "bob\n");
  EXPECT_EQ(slurp(path("news_local.grp")), "");
  EXPECT_EQ(slurp(path("empty.grp")), "");
  EXPECT_EQ(slurp(path("other.grp")), "acme\n");
  std::filesystem::remove(path("quengrp.dat"));
  dirs.write_data("defaultgp.grp", "acme\n");
  EXPECT_TRUE(remove_from_all_rotations("acme").changed());
  EXPECT_EQ(slurp(path("defaultgp.grp")), "");
  EXPECT_EQ(remove_from_all_rotations("acme").code(), Status::Code::unchanged);  // in no list any more
}

// ---------------------------------------------------------------------------
// Locks
// ---------------------------------------------------------------------------

// A child that takes the lock of `file`, says so on a pipe, keeps it for
// `hold_ms`, marks `released` and releases it.
pid_t lock_in_child(const std::string& file, int hold_ms, const std::string& released) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    ::close(fds[0]);
    const int held = listwriters::hold_lock(file);
    if (held < 0 || ::write(fds[1], "L", 1) != 1) _exit(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    std::ofstream(released) << "yes";
    ::close(held);
    _exit(0);
  }
  ::close(fds[1]);
  char byte = 0;
  bool held = pid > 0 && ::read(fds[0], &byte, 1) == 1;
  ::close(fds[0]);
  return held ? pid : -1;
}

TEST_F(Lists, LockIsTheKernelsAndLeavesNoFile) {
  const std::string file = path("quenby.dat");
  dirs.write_data("quenby.dat", "acme\n");
  const int held = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  EXPECT_TRUE(lock_open_file(held, file).ok());
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dirs.data())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"quenby.dat"});
  ::close(held);
  // Nothing to remove: nothing waited for, and nothing made.
  EXPECT_EQ(remove_file_locked(path("missing.dat")).code(), Status::Code::unchanged);
  EXPECT_EQ(remove_file_locked(path("no/such/dir/file")).code(), Status::Code::unchanged);
  EXPECT_FALSE(std::filesystem::exists(path("missing.dat")));
}

TEST_F(Lists, HeldLockIsWaitedFor) {
  // Every kind of writer waits for a lock that another process holds, and
  // writes once it is released.
  const std::string file = path("quenby.dat");
  const struct {
    const char* what;
    std::function<void()> write;
    const char* after;
  } cases[] = {
      {"lock", [&] { const int fd = listwriters::hold_lock(file); EXPECT_GE(fd, 0); ::close(fd); }, "acme\n"},
      {"append", [&] { EXPECT_TRUE(append_under_lock(file, "bob\n").changed()); }, "acme\nbob\n"},
      {"add once", [&] { EXPECT_TRUE(add_to_file_once("bob", file).changed()); }, "acme\nbob\n"},
      {"rewrite", [&] { EXPECT_TRUE(write_file_atomically(file, "new\n").changed()); }, "new\n"},
      {"remove", [&] { EXPECT_TRUE(remove_file_locked(file).changed()); }, "<missing>"},
  };
  for (const auto& c : cases) {
    dirs.write_data("quenby.dat", "acme\n");
    const std::string released = path("released");
    std::filesystem::remove(released);
    pid_t holder = lock_in_child(file, 300, released);
    ASSERT_GT(holder, 0) << c.what;
    c.write();
    EXPECT_TRUE(std::filesystem::exists(released)) << c.what << " went ahead of the holder";
    EXPECT_EQ(slurp(file), c.after) << c.what;
    int status = 0;
    waitpid(holder, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
  }
}

TEST_F(Lists, LiveLockIsNeverBroken) {
  // A holder that keeps its lock past the wait is never robbed of it: the
  // waiters give up, and write nothing.
  const std::string file = path("quenby.dat");
  dirs.write_data("quenby.dat", "acme\n");
  pid_t holder = lock_in_child(file, 60000, path("released"));
  ASSERT_GT(holder, 0);
  const Status appended = append_under_lock(file, "bob\n");
  EXPECT_TRUE(appended.is_busy());
  EXPECT_EQ(appended.reason(), "the lock of " + file + " stayed busy for 5000 ms");
  EXPECT_TRUE(write_file_atomically(file, "new\n").is_busy());
  EXPECT_TRUE(remove_file_locked(file).is_busy());
  EXPECT_EQ(slurp(file), "acme\n");
  // Its lock dies with it, at once.
  kill(holder, SIGKILL);
  int status = 0;
  waitpid(holder, &status, 0);
  const int fd = listwriters::hold_lock(file);
  EXPECT_GE(fd, 0);
  ::close(fd);
}

TEST_F(Lists, WriterFollowsAFileReplacedWhileItWaited) {
  // A writer waiting for the lock of a file that the holder then renames
  // over or removes writes to the file the name leads to afterwards.
  const std::string file = path("quenby.dat");
  const struct {
    const char* what;
    std::function<void()> holder_change;
    const char* after;
  } cases[] = {
      {"renamed over", [&] { std::ofstream(path("new")) << "new\n"; std::filesystem::rename(path("new"), file); }, "new\nbob\n"},
      {"removed", [&] { std::filesystem::remove(file); }, "bob\n"},
  };
  for (const auto& c : cases) {
    dirs.write_data("quenby.dat", "old\n");
    // The waiter is started before the lock is taken: a child forked
    // while the lock is held would hold it too, through the descriptor it
    // inherits.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t waiter = fork();
    if (waiter == 0) {
      char byte = 0;
      if (::read(go[0], &byte, 1) != 1) _exit(2);
      _exit(append_under_lock(file, "bob\n").changed() ? 0 : 1);
    }
    ASSERT_GT(waiter, 0);
    const int held = listwriters::hold_lock(file);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::write(go[1], "G", 1), 1);
    ::close(go[0]);
    ::close(go[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    c.holder_change();
    ::close(held);
    int status = 0;
    waitpid(waiter, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
    EXPECT_EQ(slurp(file), c.after) << c.what;
  }
}

TEST_F(Lists, RewriteOfAMissingFileCreatesItOnce) {
  // Two writers that both find the file missing: one creates it, the
  // other starts over from what the first wrote.
  const std::string file = path("new.grp");
  int failed = logfix::run_in_children(8, [&](int i) {
    const Status r = replace_file_atomically(file, [&](const std::optional<std::string>& current) {
      return std::optional<std::string>(current.value_or("") + "w" + std::to_string(i) + "\n");
    });
    return r.changed() ? 0 : 1;
  });
  EXPECT_EQ(failed, 0);
  auto lines = read_lines(file).value_or(std::vector<std::string>{});
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"w0", "w1", "w2", "w3", "w4", "w5", "w6", "w7"}));
}

}  // namespace
