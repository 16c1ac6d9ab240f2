// test_env.h: a temporary working directory and data directory for unit
// tests of the shared runtime, and scoped environment variables.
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

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>

namespace testenv {

// Changes the process's settings with `change` (a function of Settings&).
template <typename Change>
void change_settings(Change change) {
  Settings s = settings();
  change(s);
  use_settings(s);
}

// Points the process's settings at the data directory `dir`.
inline void use_data_directory(const std::string& dir) {
  Settings s = settings();
  s.LOG_PATH = dir;
  use_settings(s);
}

// Sets (or unsets) environment variables for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto& [name, old] : saved_) {
      if (old) setenv(name.c_str(), old->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Sets the date that get_date() and local_now() see, at noon UTC, for the
// lifetime of the object (forked children inherit it).
class Today {
 public:
  Today(int year, int month, int mday) {
    env_.set("TZ", "UTC");
    tzset();
    set(year, month, mday);
    set_clock_source(clock);
  }
  ~Today() {
    set_clock_source(nullptr);
    tzset();
  }
  Today(const Today&) = delete;
  Today& operator=(const Today&) = delete;
  void set(int year, int month, int mday) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = mday;
    tm.tm_hour = 12;
    now() = timegm(&tm);
  }

 private:
  static std::time_t& now() {
    static std::time_t value = 0;
    return value;
  }
  static std::time_t clock() { return now(); }
  ScopedEnv env_;
};

// A temporary directory that becomes the working directory, with a data
// directory inside it that the settings point at.
class TempDirs {
 public:
  TempDirs() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "adunit-XXXXXX").string();
    root_ = mkdtemp(tmpl.data());
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    data_ = root_ + "/data/";
    std::filesystem::create_directories(data_);
    use_data_directory(data_);
  }
  ~TempDirs() {
    std::filesystem::current_path(old_cwd_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    use_settings(Settings{});
  }
  const std::string& root() const { return root_; }
  const std::string& data() const { return data_; }
  void write(const std::string& path, const std::string& content) const {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  }
  void write_data(const std::string& name, const std::string& content) const { write(data_ + name, content); }

 private:
  std::string root_, data_;
  std::filesystem::path old_cwd_;
};

}  // namespace testenv
