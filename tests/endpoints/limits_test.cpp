// Display and click limits through the image, click and ad server
// programs: an account never counts more than its limit, however many
// requests arrive at once, and leaves every rotation as its count reaches
// the limit.
#include <gtest/gtest.h>

#include "site_fixtures.h"

#include <functional>
#include <future>
#include <vector>

namespace {

using adtest::Account;
using adtest::today_counts;
using adtest::write_account;

cgitest::CgiRequest banner_request(const std::string& query) {
  cgitest::CgiRequest r = cgitest::get(query);
  r.path_info = "/7";
  return r;
}

// Runs request(i) for i in [0, requests), `processes` of them at once.
void run_spread(int requests, int processes, const std::function<void(int)>& request) {
  std::vector<std::future<void>> workers;
  for (int w = 0; w < processes; ++w) {
    workers.push_back(std::async(std::launch::async, [&, w] {
      for (int i = w; i < requests; i += processes) request(i);
    }));
  }
  for (auto& w : workers) w.get();
}

// The account "capped" with a display and a click limit, and the error
// account "blank".
void write_capped_and_blank(cgitest::Installation& inst, const std::string& max_displays,
                            const std::string& max_clicks) {
  Account capped;
  capped.max_displays = max_displays;
  capped.max_clicks = max_clicks;
  capped.click_url = "http://capped.example/";
  capped.image_url = "http://capped.example/b.gif";
  write_account(inst, "capped", capped);
  Account blank;
  blank.click_url = "http://blank.example/";
  blank.image_url = "http://blank.example/house.gif";
  write_account(inst, "blank", blank);
}

enum class Road {
  image,  // pictor.exe/7?AD=capped
  click,  // redirect.exe/7?AD=capped
  page,   // a page view (zepra) and the image of the banner it shows
};

TEST(Limits, AnAccountCountsNoMoreThanItsLimitAtAnyConcurrency) {
  const struct {
    Road road;
    const char* limit;  // the display limit (image, page) or the click limit (click)
    int requests, processes;
    long long counted;
  } cases[] = {
      {Road::image, "1", 32, 1, 1},    {Road::image, "5", 12, 1, 5},    {Road::image, "20", 40, 1, 20},
      {Road::image, "1", 32, 16, 1},   {Road::image, "5", 48, 16, 5},   {Road::image, "20", 64, 16, 20},
      {Road::click, "1", 10, 1, 1},    {Road::click, "3", 10, 1, 3},    {Road::click, "20", 40, 1, 20},
      {Road::click, "1", 32, 16, 1},   {Road::click, "5", 48, 16, 5},   {Road::click, "20", 64, 16, 20},
      {Road::page, "1", 12, 1, 1},     {Road::page, "5", 12, 1, 5},     {Road::page, "20", 40, 1, 20},
      {Road::page, "1", 32, 16, 1},    {Road::page, "5", 48, 16, 5},    {Road::page, "20", 64, 16, 20},
      // No limit: every request counts.
      {Road::image, "0", 12, 1, 12},   {Road::image, "", 48, 16, 48},   {Road::click, "N/A", 48, 16, 48},
  };
  for (const auto& c : cases) {
    const char* road = c.road == Road::image ? "image" : c.road == Road::click ? "click" : "page";
    SCOPED_TRACE(testing::Message() << road << " limit \"" << c.limit << "\", " << c.requests << " requests, "
                                    << c.processes << " at once");
    cgitest::Installation inst;
    write_capped_and_blank(inst, c.road == Road::click ? "" : c.limit, c.road == Road::click ? c.limit : "");
    inst.write("quengrp.dat", "sports\n");
    inst.write("defaultgp.grp", "capped\n");
    inst.write("sports.grp", "capped\nblank\ncapped\n");

    std::atomic<int> unanswered = 0;
    run_spread(c.requests, c.processes, [&](int) {
      cgitest::CgiResult answer;
      if (c.road == Road::page) {
        const std::string page = inst.run("zepra", cgitest::CgiRequest{}).output;
        const adtest::Address image = adtest::address_in(page, "pictor");
        cgitest::CgiRequest r = cgitest::get(image.query);
        r.path_info = "/" + image.number;
        answer = inst.run("pictor", r);
      } else {
        answer = inst.run(c.road == Road::image ? "pictor" : "redirect", banner_request("AD=capped"));
      }
      if (answer.status != 0 || answer.header("Location").empty()) ++unanswered;
    });
    const adtest::Counts counts = today_counts(inst, "capped");
    EXPECT_EQ(c.road == Road::click ? counts.clicks : counts.displays, c.counted);
    EXPECT_EQ(unanswered, 0) << "every request is answered, counted or not";
    const bool limited = c.counted < c.requests;
    EXPECT_EQ(inst.read("defaultgp.grp").value_or(""), limited ? "" : "capped\n");
    EXPECT_EQ(inst.read("sports.grp").value_or(""), limited ? "blank\n" : "capped\nblank\ncapped\n");
  }
}

// The account leaves the rotations with the display that reaches its
// limit, not one later; a request past the limit counts nothing, and its
// answer says the campaign is over: the image is the error account's
// banner, the click still goes to the advertiser.
TEST(Limits, TheCountThatReachesTheLimitTakesTheAccountOut) {
  cgitest::Installation inst;
  write_capped_and_blank(inst, "3", "2");
  inst.write("defaultgp.grp", "capped\nblank\n");
  const struct {
    const char* program;
    const char* answer;  // the Location of the answer
    long long displays, clicks;
    bool listed;  // still in the default group afterwards
  } steps[] = {
      {"pictor", "http://capped.example/b.gif", 1, 0, true},
      {"pictor", "http://capped.example/b.gif", 2, 0, true},
      {"redirect", "http://capped.example/", 2, 1, true},
      {"pictor", "http://capped.example/b.gif", 3, 1, false},  // the third display reaches the limit
      {"pictor", "http://blank.example/house.gif", 3, 1, false},
      {"redirect", "http://capped.example/", 3, 2, false},
      {"redirect", "http://capped.example/", 3, 2, false},  // past the click limit: sent on, not counted
  };
  int n = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << "step " << ++n << ", " << s.program);
    if (!s.listed) inst.write("defaultgp.grp", "capped\nblank\n");  // put back by the administrator
    EXPECT_EQ(inst.run(s.program, banner_request("AD=capped")).header("Location"), s.answer);
    const adtest::Counts counts = today_counts(inst, "capped");
    EXPECT_EQ(counts.displays, s.displays);
    EXPECT_EQ(counts.clicks, s.clicks);
    EXPECT_EQ(inst.read("defaultgp.grp").value_or(""), s.listed ? "capped\nblank\n" : "blank\n");
  }
}

}  // namespace
