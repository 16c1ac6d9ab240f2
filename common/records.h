// records.h: the account files <name>.inf, .url, .alt and .pas: this
// module alone knows which line of them holds what (lines:
// docs/data-files.md). A file that cannot be read is an unknown account
// (nullopt) or, for the readers named after a line, "ERROR".
#pragma once

#include "file_lines.h"
#include "request.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The error account: shown whenever no account can be chosen, and served
// for every name the image and click programs cannot use. Its own schedule
// is never enforced.
inline constexpr const char* ERROR_ACCOUNT = "blank";
// The alternative text of an account without a readable .alt, and of a new
// account.
inline constexpr const char* DEFAULT_ALT_TEXT = "Click here for more information!";
// The banner image shown when an account has no usable banner URL.
inline constexpr const char* PLACEHOLDER_IMAGE_URL = "/images/placeholder.gif";

// The account record <name>.inf, line by line, as stored: each reader cuts
// a line to what it shows. A record read from a shorter file has the
// missing lines empty.
struct AccountRecord {
  std::string max_displays;        // 1: maximum displays; blank: no limit
  std::string max_clicks;          // 2: maximum clicks; blank: no limit
  std::string start_date;          // 3: M/D/YY, the first day in rotation
  std::string end_date;            // 4: M/D/YY; from this day on the account leaves the rotations
  std::string width, height;       // 5, 6: the banner's size
  std::string text_under;          // 7: HTML under the banner
  std::string border;              // 8: the image's border width
  std::string target;              // 9: the link's target window
  std::string image_attributes;    // 10: more attributes of the img tag
  std::string link_attributes;     // 11: more attributes of the a tag
  std::vector<std::string> notes;  // 12 onward: the administrator's notes, then an empty line
  bool operator==(const AccountRecord&) const = default;
};
// The record of a file's lines (split_lines of its text).
AccountRecord parse_account_record(std::vector<std::string> lines);
// The text of the record: its eleven lines and its notes lines, each ended by
// a line feed. parse_account_record reads it back.
std::string account_record_text(const AccountRecord& record);
// The notes lines of a record for the notes text `notes` (lines separated by
// line feeds, none at its end): its lines and the empty line after them.
std::vector<std::string> notes_lines(const std::string& notes);
// The account's record from the data directory `dir`; nullopt when it
// cannot be read (the account is then unknown).
std::optional<AccountRecord> read_account_record(const std::string& dir, const std::string& account);

// The account's .url: 1 the click-through URL, 2 the banner image URL, 3 the
// banner file's name in the banner directory.
struct AccountUrls {
  std::string click_url, image_url, banner_file;
  bool operator==(const AccountUrls&) const = default;
};
AccountUrls parse_account_urls(std::vector<std::string> lines);
std::string account_urls_text(const AccountUrls& urls);
std::optional<AccountUrls> read_account_urls(const std::string& dir, const std::string& account);
// The texts of .alt and .pas: the one line, ended by a line feed.
std::string account_alt_text(const std::string& alt);
std::string account_password_text(const std::string& password);

// The readers of the data directory of settings(): each line cut to the
// capacity its readers take.
std::string get_URL(const std::string& USERNAME);       // .url line 1 (NAME_CAPACITY), or "ERROR"
std::string get_ALT(const std::string& USERNAME);       // .alt line 1 (SETTING_CAPACITY), or DEFAULT_ALT_TEXT
std::string get_password(const std::string& USERNAME);  // .pas line 1 (PASSWORD_CAPACITY), or "ERROR"
// The account's password (.pas line 1 cut to PASSWORD_CAPACITY); nullopt
// when the file cannot be read.
std::optional<std::string> read_account_password(const std::string& dir, const std::string& account);
std::string get_EXT_URL(const std::string& USERNAME);   // banner_image_url of the .url, else of blank.url
// The banner image URL of an account's .url: line 2 (cut to
// SETTING_CAPACITY) when lines 1 and 2 are both set and differ, else the
// placeholder; the placeholder too without a .url.
std::string banner_image_url(const std::optional<AccountUrls>& urls);
// The scheme ("javascript:", "data:", "vbscript:", "file:") that keeps a
// click-through URL from being followed: the browser would run or open it
// instead of visiting a site. nullopt for every other scheme (https:,
// mailto:, tel:, ...) and for a relative URL.
std::optional<std::string> refused_click_scheme(std::string_view url);
