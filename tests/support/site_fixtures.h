// site_fixtures.h: accounts, groups and dates for the ad server and endpoint
// tests, written into a cgitest::Installation.
#pragma once

#include "cgi_runner.h"

#include <functional>
#include <initializer_list>
#include <map>
#include <string>

namespace adtest {

// Today moved by `offset` days, as a canonical date string (7/4/25).
std::string day_from_today(int offset);

struct Account {
  std::string max_displays, max_clicks;
  std::string start = day_from_today(-10);
  std::string end = day_from_today(30);
  std::string width = "468", height = "60";
  std::string text_under, border = "0", target = "_top";
  std::string image_attributes, link_attributes;
  std::string click_url = "http://example.com/";
  std::string image_url = "http://example.com/banner.gif";
  std::string banner_file;
  std::string alt = "Buy now";
};

// Writes <name>.inf, .url and .alt.
void write_account(cgitest::Installation& inst, const std::string& name, const Account& a = {});
// The displays and clicks of today's day log of an account.
struct Counts {
  long long displays = 0, clicks = 0;
};
Counts today_counts(const cgitest::Installation& inst, const std::string& name);
// The group named in the comment line of an ad server answer.
std::string served_group(const std::string& output);
// The account named in the image address of an ad server answer.
std::string served_account(const std::string& output);
// The display number after `program` + ".exe/" in an answer, or "".
std::string display_number_in(const std::string& output, const std::string& program);


// How often each name comes out of `pick(i)` for i in [0, runs), the calls
// spread over six threads, as many page views arrive at once.
std::map<std::string, int> tally_in_parallel(int runs, const std::function<std::string(int)>& pick);

// A banner address split the way the web server hands it to the program.
struct Address {
  std::string number, query;
};
// The address after `program` + ".exe/" in a banner's markup, with the
// markup's "&amp;" read as "&" the way a browser reads it.
Address address_in(const std::string& markup, const std::string& program);
// The value of `name` in a query, or "".
std::string field(const std::string& query, const std::string& name);
// An address of display `number` of `account`, issued at `issued` with
// `nonce`, signed with the key of `inst` (made when it has none).
Address signed_address(const cgitest::Installation& inst, int number, const std::string& account, long long issued,
                       const std::string& nonce);
// Accounts whose banner and click-through addresses name them, with
// "acme" alone in the default group, signed addresses switched on.
void write_signing_site(cgitest::Installation& inst, std::initializer_list<const char*> names);

}  // namespace adtest
