// robot_filter.h: the requests that count nothing because no person asked
// for them: a robot's (its User-Agent holds a name of the robot list), a
// HEAD request, and a browser's prefetch (Sec-Purpose: prefetch, or
// Purpose: prefetch). The image and click programs answer such a request as
// usual and count nothing for it: no display, no click, no used signed
// address, no display memory; they add one to today's count of left-out
// requests instead.
//
// The robot list is robots.dat in the data directory: line 1 the switch
// ("Enabled" or "Disabled"; anything else reads as enabled), every further
// non-blank line a name, matched against the User-Agent without regard to
// case. An installation without the file filters with the names shipped
// (default_robot_names), as setup writes them. HEAD and prefetch requests
// are left out whatever the switch says: they never show a banner.
// docs/data-files.md describes the files.
#pragma once

#include "status.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The list's file is robot_list_file, the day's count of left-out requests
// left_out_count_file (data_files.h): one byte per request.

// The robot list as read or to be written.
struct RobotList {
  bool enabled = true;
  std::vector<std::string> names;  // as listed; matching ignores case
};
// The shipped list: the common crawlers, link checkers, preview fetchers
// and uptime monitors.
RobotList default_robot_list();
// The list a robots.dat text holds; nullopt (no file) gives the shipped one.
RobotList parse_robot_list(const std::optional<std::string>& text);
// The robots.dat text of a list.
std::string robot_list_text(const RobotList& list);
// The list in the data directory (the shipped one without the file).
RobotList read_robot_list();

// True when `user_agent` holds one of `names`, ignoring ASCII case. An
// empty name matches nothing.
bool user_agent_is_robot(std::string_view user_agent, const std::vector<std::string>& names);
// True when the request is a HEAD or a prefetch (from the CGI environment).
bool request_is_head_or_prefetch();
// True when the request is to count nothing: a HEAD or prefetch, or (with
// the filter on) a User-Agent on the robot list. The list is read only for
// a request that carries a User-Agent and is neither.
bool request_left_out();
// Adds one to today's count of left-out requests, under the count file's
// lock: done, or the failure.
Status record_left_out_request();
// The number of requests left out on `date_str` (0 without a count file).
long long left_out_requests(const std::string& date_str);
