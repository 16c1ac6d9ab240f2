// robot_filter.cpp: the robot list and the left-out requests
// (robot_filter.h).
#include "robot_filter.h"

#include "data_files.h"
#include "dates.h"
#include "file_lines.h"
#include "locked_files.h"
#include "request.h"
#include "settings.h"

#include <cstdlib>
#include <sys/stat.h>

namespace {

// The names shipped with the system: each is a word that the robot's
// User-Agent holds and a person's browser does not.
const char* const SHIPPED_NAMES[] = {
    "bot/", "bot;", "bot-", "bot)", "robot", "crawl", "spider", "slurp", "bingpreview", "facebookexternalhit",
    "embedly", "quora link preview", "outbrain", "vkshare", "w3c_validator", "whatsapp",
    "skypeuripreview", "baiduspider", "ia_archiver", "archive.org_bot", "curl/",
    "wget/", "python-requests", "python-urllib", "go-http-client", "libwww-perl", "apache-httpclient",
    "okhttp", "scrapy", "chrome-lighthouse", "pingdom", "uptimerobot", "statuscake", "site24x7",
    "newrelicpinger", "monitis", "nagios", "zabbix", "check_http", "datadog", "gtmetrix", "linkchecker",
    "feedfetcher", "mediapartners-google", "adsbot", "apis-google",
};

// Only A to Z change, whatever the locale; other bytes, such as those of UTF-8 text, pass through
// as they are.
char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = lower_ascii(c);
  return out;
}

// An unset variable and an empty one look the same to the callers. The view points into the
// environment itself, so it holds only while that variable is left unchanged.
std::string_view env_view(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

// True when the header's first token (before ";", "," or a blank) is
// "prefetch", whatever its case: Sec-Purpose may go on with
// ";prerender".
bool says_prefetch(std::string_view header) {
  while (!header.empty() && header.front() == ' ') header.remove_prefix(1);
  // With no separator, find_first_of gives npos and substr takes the whole rest;
  // "prefetch;prerender" gives "prefetch".
  const std::string_view token = header.substr(0, header.find_first_of(";, "));
  return lower(token) == "prefetch";
}

}  // namespace

RobotList default_robot_list() {
  RobotList list;
  for (const char* name : SHIPPED_NAMES) list.names.emplace_back(name);
  return list;
}

// The shipped names stand in only when there is no text at all; a text that holds just the switch
// line gives a list without names.
RobotList parse_robot_list(const std::optional<std::string>& text) {
  if (!text) return default_robot_list();
  RobotList list;
  const auto lines = split_lines(*text);
  // Eight characters are the length of "disabled", so whatever follows the word on that line is
  // ignored, and so is its case.
  if (!lines.empty()) list.enabled = lower(lines[0].substr(0, 8)) != "disabled";
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (!is_blank(lines[i])) list.names.push_back(lines[i].substr(0, NAME_CAPACITY));
  }
  return list;
}

// Writes the form that parse_robot_list reads: the switch first, then one name a line. A name
// holding a line break would come back as two names, so names with control bytes are dropped.
std::string robot_list_text(const RobotList& list) {
  std::vector<std::string> lines{list.enabled ? "Enabled" : "Disabled"};
  for (const auto& name : list.names) {
    if (!is_blank(name) && !has_control_byte(name)) lines.push_back(name);
  }
  return join_lines(lines);
}

RobotList read_robot_list() { return parse_robot_list(read_whole_file(robot_list_file(data_directory()))); }

bool user_agent_is_robot(std::string_view user_agent, const std::vector<std::string>& names) {
  const std::string agent = lower(user_agent);
  for (const auto& name : names) {
    // An empty name must be skipped: find would meet it at position 0 of every agent and make each
    // visitor a robot.
    if (!name.empty() && agent.find(lower(name)) != std::string::npos) return true;
  }
  return false;
}

bool request_is_head_or_prefetch() {
  const std::string_view method = env_view("REQUEST_METHOD");
  if (method == "HEAD" || method == "head") return true;
  return says_prefetch(env_view("HTTP_SEC_PURPOSE")) || says_prefetch(env_view("HTTP_PURPOSE"));
}

// The checks that need only the environment come first, so the list is read from disk only for a
// request that they leave undecided. A request without a User-Agent is not left out.
bool request_left_out() {
  if (request_is_head_or_prefetch()) return true;
  const std::string_view agent = env_view("HTTP_USER_AGENT");
  if (agent.empty()) return false;
  const RobotList list = read_robot_list();
  return list.enabled && user_agent_is_robot(agent, list.names);
}

Status record_left_out_request() { return append_under_lock(left_out_count_file(data_directory(), get_date()), "R"); }

// The file's size is the count, as record_left_out_request adds one "R" for each request: "RRR" is
// 3 bytes, so 3. A failed stat, as on a day without a file, counts as 0.
long long left_out_requests(const std::string& date_str) {
  struct stat st {};
  if (::stat(left_out_count_file(data_directory(), date_str).c_str(), &st) != 0) return 0;
  return static_cast<long long>(st.st_size);
}
