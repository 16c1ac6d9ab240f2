// records.cpp: the account files (records.h).
#include "records.h"

#include "data_files.h"
#include "settings.h"

#include <cctype>
#include <iterator>
#include <utility>

namespace {

// The line `index` (from 0) of `lines`, taken out of them, or "" past their
// end.
std::string take_line(std::vector<std::string>& lines, std::size_t index) {
  return index < lines.size() ? std::move(lines[index]) : std::string();
}

}  // namespace

AccountRecord parse_account_record(std::vector<std::string> lines) {
  AccountRecord r;
  std::string* const fields[] = {&r.max_displays, &r.max_clicks,  &r.start_date,       &r.end_date,
                                 &r.width,        &r.height,      &r.text_under,       &r.border,
                                 &r.target,       &r.image_attributes, &r.link_attributes};
  for (std::size_t i = 0; i < std::size(fields); ++i) *fields[i] = take_line(lines, i);
  if (lines.size() > std::size(fields)) {
    r.notes.assign(std::make_move_iterator(lines.begin() + std::size(fields)), std::make_move_iterator(lines.end()));
  }
  return r;
}

std::string account_record_text(const AccountRecord& r) {
  return join_lines({r.max_displays, r.max_clicks, r.start_date, r.end_date, r.width, r.height, r.text_under,
                     r.border, r.target, r.image_attributes, r.link_attributes}) +
         join_lines(r.notes);
}

std::vector<std::string> notes_lines(const std::string& notes) { return split_lines(notes + "\n\n"); }

std::optional<AccountRecord> read_account_record(const std::string& dir, const std::string& account) {
  auto lines = read_lines(account_record_file(dir, account));
  if (!lines) return std::nullopt;
  return parse_account_record(std::move(*lines));
}

AccountUrls parse_account_urls(std::vector<std::string> lines) {
  AccountUrls urls;
  urls.click_url = take_line(lines, 0);
  urls.image_url = take_line(lines, 1);
  urls.banner_file = take_line(lines, 2);
  return urls;
}

std::string account_urls_text(const AccountUrls& urls) {
  return join_lines({urls.click_url, urls.image_url, urls.banner_file});
}

std::optional<AccountUrls> read_account_urls(const std::string& dir, const std::string& account) {
  auto lines = read_lines(account_url_file(dir, account));
  if (!lines) return std::nullopt;
  return parse_account_urls(std::move(*lines));
}

std::string account_alt_text(const std::string& alt) { return alt + "\n"; }

std::string account_password_text(const std::string& password) { return password + "\n"; }

std::string get_URL(const std::string& USERNAME) {
  return nth_line(read_lines(account_url_file(settings().LOG_PATH, USERNAME)), 1, NAME_CAPACITY);
}

std::optional<std::string> refused_click_scheme(std::string_view url) {
  // Read the way a browser reads an address: leading blanks and control
  // bytes dropped, tabs and line ends inside ignored, the scheme in any case.
  std::string scheme;
  bool started = false;
  for (unsigned char c : url) {
    if (!started && c <= 0x20) continue;
    started = true;
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == ':') break;
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;  // no scheme: relative
    scheme += static_cast<char>(std::tolower(c));
  }
  for (const char* refused : {"javascript", "data", "vbscript", "file"}) {
    if (scheme == refused && url.find(':') != std::string_view::npos) return scheme + ":";
  }
  return std::nullopt;
}

std::string get_ALT(const std::string& USERNAME) {
  std::string alt = nth_line(read_lines(account_alt_file(settings().LOG_PATH, USERNAME)), 1, SETTING_CAPACITY);
  if (alt == "ERROR") return DEFAULT_ALT_TEXT;
  return alt;
}

std::string get_password(const std::string& USERNAME) {
  return read_account_password(settings().LOG_PATH, USERNAME).value_or("ERROR");
}

std::optional<std::string> read_account_password(const std::string& dir, const std::string& account) {
  const auto lines = read_lines(account_password_file(dir, account));
  if (!lines) return std::nullopt;
  return nth_line(lines, 1, PASSWORD_CAPACITY);
}

std::string get_EXT_URL(const std::string& USERNAME) {
  auto urls = read_account_urls(settings().LOG_PATH, USERNAME);
  if (!urls) urls = read_account_urls(settings().LOG_PATH, ERROR_ACCOUNT);
  return banner_image_url(urls);
}

std::string banner_image_url(const std::optional<AccountUrls>& urls) {
  if (!urls) return PLACEHOLDER_IMAGE_URL;
  const std::string click = cut(urls->click_url, SETTING_CAPACITY);
  const std::string image = cut(urls->image_url, SETTING_CAPACITY);
  if (!click.empty() && !image.empty() && click != image) return image;
  return PLACEHOLDER_IMAGE_URL;
}
