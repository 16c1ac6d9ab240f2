// fuzz_support.h: what every fuzz target of the shared runtime needs: a
// private scratch installation (working directory and data directory), the
// splitting of one input into several texts, and a check that stops the run
// with a message libFuzzer reports as a crash.
#pragma once

#include "account_limits.h"
#include "data_files.h"
#include "dates.h"
#include "day_walk.h"
#include "lists.h"
#include "locked_files.h"
#include "logs.h"
#include "records.h"
#include "request.h"
#include "runtime.h"
#include "settings.h"
#include "status.h"
#include "summary.h"
#include "verification.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A broken invariant aborts with its text, so that libFuzzer saves the input
// as a crash artifact and the driver fails.
#define FUZZ_CHECK(cond)                                                        \
  do {                                                                          \
    if (!(cond)) fuzz::fail(__FILE__, __LINE__, #cond);                         \
  } while (0)

namespace fuzz {

[[noreturn]] void fail(const char* file, int line, const char* what);

// Splits an input at its first `count - 1` NUL bytes into `count` texts;
// missing texts are empty and the last one keeps every byte left (NULs
// included), so the part that can carry NUL bytes is always last.
std::vector<std::string> split_input(const std::uint8_t* data, std::size_t size, std::size_t count);

// The lines of a text the way the line readers see them: split at "\n",
// without a last empty line after a final line feed.
std::vector<std::string> lines_of(std::string_view text);

// Checks that a reader's result is the start of `line`, cut to `capacity`
// characters.
void check_cut_line(const std::string& got, std::string_view line, std::size_t capacity);

// One scratch installation per fuzzing process, made under $TMPDIR on first
// use and removed when the process ends normally: a root (the working
// directory of a program, where global.dat lies) and the data directory
// data/ inside it that the settings point at. The process's own working
// directory is left alone: libFuzzer reads corpus paths relative to it.
class Workspace {
 public:
  static Workspace& get();
  const std::string& root() const { return root_; }
  const std::string& data() const { return data_; }
  // Empties the data directory and removes global.dat, then points the
  // default settings at the data directory again: every input starts from the same state.
  void reset() const;
  // Runs `work` with the root as the working directory, then returns to the
  // directory the process was in.
  void in_root(const std::function<void()>& work) const;
  void write(const std::string& path, std::string_view content) const;
  void write_data(const std::string& name, std::string_view content) const { write(data_ + name, content); }
  ~Workspace();

 private:
  Workspace();
  std::string root_, data_;
};

// Sets an environment variable, or unsets it for nullopt. A value holds no
// NUL byte: the environment cannot carry one, so the value ends there.
void set_env(const char* name, const std::optional<std::string>& value);
// Points the process's settings at the data directory `dir`.
void use_data_directory(const std::string& dir);
// Sets the process's cookie_auth (1: the code in the cookie, 0: in the
// VERIFY field).
void use_cookie_auth(int cookie_auth);

}  // namespace fuzz
