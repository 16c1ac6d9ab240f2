// settings.h: the installation settings of global.dat and java.dat, and the
// statistics period of date_str.dat (lines: docs/data-files.md). This module
// alone reads and writes the lines of those three files.
//
// global.dat lies in the programs' working directory (the CGI directory). A
// program loads it once, first thing (load_global_variables), into the
// process's settings value, and reads that value from then on: settings()
// is the one place a setting comes from. A missing file is not an error:
// the defaults apply and every program goes on.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The installation settings. The fields carry the names of the settings as
// the documentation gives them; the comment gives the line of global.dat.
struct Settings {
  std::string LOG_PATH = "logs/";        // 1: the data directory, ending in "/" (data_files.h)
  std::string GRAPH_IMAGE;               // 2: URL of the statistics bar image
  std::string QUENBY_LOGO;               // 3: URL of the logo of the administration pages
  std::string COOKIE_DEFINED_SERVER;     // 4: "no?c..." turns cookie authentication off; written "unused variable"
  std::string REDIRECT_VIRTUAL_URL_PATH; // 5: virtual path of the click program
  std::string ABS_BANNER;                // 6: file-system path of the banner directory
  std::string ABS_ADDRESS;               // 7: URL prefix of the programs, ending in "/"
  std::string COOKIE_INT = "2";          // 8: the click-tracking mode as stored
  std::string ZEPRA_HEADER = "Content-type:  text/html";  // 9: the ad server's header line, or ""

  // Read from the lines above when they are parsed:
  int cookie = 2;       // line 8's leading number: 1 cookie only, 0 server-side record only, 2 both
  int cookie_auth = 1;  // line 4: 1 the code travels in the X10X cookie, 0 in the VERIFY field
  // java.dat: 1 pop-up windows, 0 everything in the main window.
  int javascript = 1;

  bool operator==(const Settings&) const = default;
};

// The settings of global.dat's lines (as read_lines gives them): each line
// cut to its setting's capacity, a missing line empty, cookie and
// cookie_auth read from lines 8 and 4.
Settings parse_global_settings(std::vector<std::string> lines);
// The nine lines of global.dat for `settings`, each ended by a line feed:
// what parse_global_settings reads back.
std::string global_settings_text(const Settings& settings);

// The settings of this process: the defaults until load_global_variables.
const Settings& settings();
// Replaces them: the loaders below, setup for the installation it writes,
// and tests.
void use_settings(const Settings& settings);
// settings().LOG_PATH: the data directory of this process.
const std::string& data_directory();

// Loads global.dat from the working directory into settings(). Returns 1, or
// 0 when it cannot be opened (the defaults are then set, java.dat's switch
// kept).
int load_global_variables();
// load_global_variables for a program that stays resident: reads global.dat
// again only when it changed (another file, size or time) since this
// process read it, or when it was missing then. Returns what
// load_global_variables returned for the settings now in use.
int load_global_variables_when_changed();
// Sets settings().javascript from java.dat ("D"/"d" off, "E"/"e" on, anything
// else leaves it). Always 1.
int load_javascript();
// java.dat's line for the switch.
std::string javascript_option_text(bool on);
// Line 2 of date_str.dat means "NONE" (the period runs up to today): it
// means_none.
bool date_str_means_none(std::string_view line);

// The statistics period of the accounts table, the statistics page and the
// log reset: date_str.dat, line 1 the first day, line 2 the last day or a
// text that means "up to today". Both lines as stored, cut to
// PERIOD_DAY_CAPACITY; "ERROR" when the file cannot be read, "" for a
// missing line.
constexpr std::size_t PERIOD_DAY_CAPACITY = 199;
struct StatisticsPeriod {
  std::string first_day;     // the oldest day a walk over the period counts
  std::string last_day;      // line 2 as stored
  bool up_to_today = false;  // date_str_means_none(last_day)
  // The newest day a walk over the period counts: the last day, or day 31
  // of the report month when the period runs up to today.
  std::string newest_day(int report_month, int report_year) const;
};
StatisticsPeriod read_statistics_period();
// date_str.dat's two lines for a period from `first_day` to `last_day`.
std::string statistics_period_text(const std::string& first_day, const std::string& last_day);
// ABS_ADDRESS up to its first line feed.
std::string get_ABS_ADDRESS();
