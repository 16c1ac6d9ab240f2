// selection.cpp: the random pick of an account of a rotation group and its
// banner markup.
//
// The group file is read once per selection. Every non-blank line is one
// equal chance, so an account standing on k lines has weight k. A pick is
// eligible when its start date has come and its end date has not (the end
// date itself is out); an ineligible account is dropped with all its lines
// and the pick is drawn again among the rest, which keeps the chances of the
// eligible lines equal. When none is eligible the error account is shown.
#include "zepra.h"

#include "common.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

int random_unique_identifier = 1;

namespace {

const char* const ERROR_ACCOUNT = "blank";
constexpr std::uint32_t DISPLAY_NUMBERS = 500;
// Lines of a group file longer than this are cut; account names are far
// shorter.
constexpr std::size_t GROUP_LINE_LIMIT = 199;

bool is_blank(const std::string& s) { return s.empty() || s[0] == '\n' || s[0] == ' '; }

// The record of the account last judged, so that the markup does not read
// the .inf a second time.
std::string record_name;
std::optional<std::vector<std::string>> record_lines;

const std::optional<std::vector<std::string>>& account_record(const std::string& ad) {
  if (ad != record_name || !record_lines) {
    record_name = ad;
    record_lines = read_lines(LOG_PATH + ad + ".inf");
  }
  return record_lines;
}

std::string record_line(const std::vector<std::string>& lines, std::size_t number, std::size_t limit) {
  if (number > lines.size()) return "";
  std::string line = lines[number - 1];
  if (line.size() > limit) line.resize(limit);
  return line;
}

bool is_eligible(const std::string& ad, const std::string& today) {
  const auto& lines = account_record(ad);
  if (!lines) return false;
  std::string start = record_line(*lines, 3, 199);
  std::string end = record_line(*lines, 4, 199);
  return compare_dates(start, today) <= 0 && compare_dates(today, end) < 0;
}

// The text of the group's rotation list, or of the default group's when the
// group has no file.
std::optional<std::string> rotation_list(const std::string& group) {
  auto text = read_whole_file(LOG_PATH + group + ".grp");
  if (!text) text = read_whole_file(LOG_PATH + "defaultgp.grp");
  return text;
}

// The non-blank lines of a list, each cut to GROUP_LINE_LIMIT, as views
// into `text`.
std::vector<std::string_view> listed_names(std::string_view text) {
  std::vector<std::string_view> names;
  names.reserve(text.size() / 8 + 1);
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (line.empty() || line[0] == ' ') continue;
    names.push_back(line.substr(0, GROUP_LINE_LIMIT));
  }
  return names;
}

// How many lines the draw by position tries before the list is made.
constexpr int POSITION_DRAWS = 1024;

// The same draw as over the listed names, without listing a long file: a
// random byte picks the line that holds it, and a line of n bytes (its line
// end included) is kept with chance 1/n, so every line has the same chance
// whatever its length. Blank lines and the lines of accounts already found
// ineligible (`dropped`) are drawn again. nullopt when no eligible pick came
// within POSITION_DRAWS draws; `dropped` then tells the list what to leave
// out.
std::optional<std::string> draw_by_position(std::string_view text, const std::string& today,
                                            std::vector<std::string>& dropped) {
  const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), UINT32_MAX));
  if (size == 0 || size != text.size()) return std::nullopt;
  for (int draw = 0; draw < POSITION_DRAWS; ++draw) {
    const std::size_t at = random_below(size);
    const std::size_t start = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;  // npos + 1 is 0
    std::size_t end = text.find('\n', at);
    const std::size_t length = (end == std::string_view::npos ? text.size() : end + 1) - start;
    if (random_below(static_cast<std::uint32_t>(length)) != 0) continue;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.empty() || line[0] == ' ') continue;
    const std::string pick(line.substr(0, GROUP_LINE_LIMIT));
    if (std::find(dropped.begin(), dropped.end(), pick) != dropped.end()) continue;
    if (is_eligible(pick, today)) return pick;
    dropped.push_back(pick);
  }
  return std::nullopt;
}

}  // namespace

std::string get_random_ad(const std::string& group) {
  random_unique_identifier = static_cast<int>(random_below(DISPLAY_NUMBERS)) + 1;
  const auto text = rotation_list(group);
  if (!text) return ERROR_ACCOUNT;
  const std::string today = get_date();
  std::vector<std::string> dropped;
  if (auto pick = draw_by_position(*text, today, dropped)) return *pick;
  std::vector<std::string_view> candidates = listed_names(*text);
  for (const auto& name : dropped) std::erase(candidates, std::string_view(name));
  while (!candidates.empty()) {
    const std::string pick(candidates[random_below(static_cast<std::uint32_t>(candidates.size()))]);
    if (is_eligible(pick, today)) return pick;
    std::erase(candidates, std::string_view(pick));
  }
  return ERROR_ACCOUNT;
}

int send_ad_html(std::string ad, const std::string& group) {
  if (is_blank(ad)) ad = get_random_ad(group);
  if (is_blank(ad)) ad = ERROR_ACCOUNT;
  const std::string alt = get_ALT(ad);
  std::string width, height, text_under, border, target, image_attributes, link_attributes;
  if (const auto& lines = account_record(ad)) {
    width = record_line(*lines, 5, 199);
    height = record_line(*lines, 6, 199);
    text_under = record_line(*lines, 7, 599);
    border = record_line(*lines, 8, 28);
    target = record_line(*lines, 9, 28);
    image_attributes = record_line(*lines, 10, 499);
    link_attributes = record_line(*lines, 11, 499);
  }
  // The account's own fields are HTML by design and go out unchanged; only
  // the name is encoded, as a query value.
  const std::string number = std::to_string(random_unique_identifier);
  const std::string name = form_encode(ad);
  std::string out;
  out.reserve(512);
  out += "<a href=\"" + ABS_ADDRESS + "redirect.exe/" + number + "?AD=" + name + "\" target=\"" + target + "\"  " +
         link_attributes + " >";
  out += "<img src=\"" + ABS_ADDRESS + "pictor.exe/" + number + "?AD=" + name + "\"  " + image_attributes +
         " border=" + border + "  alt=\"" + alt + "\" ";
  if (!is_blank(width) && !is_blank(height)) {
    out += " width=" + width + " height=" + height + " >" + text_under + "</a>";
  } else {
    out += ">" + text_under + "</a>";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
