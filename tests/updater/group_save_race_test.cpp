// The group editor and the account save racing with page views: the ad
// server, which reads group and account files without a lock, must never
// fall back to the error account while the group holds an eligible account
// before and after every save.
#include "admin_session.h"

#include <atomic>
#include <thread>

namespace {

using namespace updatertest;

// The account named in the image address of an ad server answer.
std::string served_account(const std::string& output) {
  auto at = output.find("?AD=");
  if (at == std::string::npos) return "<no image>";
  auto end = output.find_first_of("\"&", at + 4);
  return output.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4);
}

// Start date long past, end date in 2095: always eligible.
const char* const ELIGIBLE_INF = "\n\n1/1/97\n12/31/95\n468\n60\n\n0\n_top\n\n\nnotes\n\n";

const char* const ACCOUNT_SAVE =
    "USERNAME=a1&PASSWORD=pw&URL=http%3A%2F%2Fa.example%2F&BANURL=http%3A%2F%2Fa.example%2Fb.gif&ALT=a"
    "&MAXDIS=&MAXCLI=&BEGMO=1&BEGDAY=1&BEGYR=1997&ENDMO=12&ENDDAY=31&ENDYR=2095&WIDTH=468&HEIGHT=60"
    "&BORDER=0&TARGET=_top&ADMINNOTES=saved";

TEST(GroupSaveRace, PageViewsNeverSeeAGroupHalfRebuilt) {
  AdminSession s({false, true});
  s.inst.write("quenby.dat", "a1\na2\na3\na4\nblank\n");
  for (const char* a : {"a1", "a2", "a3", "a4", "blank"}) {
    s.inst.write(std::string(a) + ".inf", ELIGIBLE_INF);
    s.inst.write(std::string(a) + ".url", "http://a.example/\nhttp://a.example/b.gif\n\n");
  }
  s.inst.write("quengrp.dat", "race\n");
  s.inst.write("race.grp", "a1\na2\na3\na4\n");
  // Each save keeps a1 and moves the other weights around.
  const char* const boxes[] = {
      "&a1_1=on&a2_1=on&a2_2=on&a3_1=on",
      "&a1_1=on&a1_2=on&a1_3=on&a4_1=on",
      "&a1_1=on&a2_1=on&a3_1=on&a4_1=on&a4_2=on",
  };

  std::atomic<bool> done{false};
  std::atomic<int> views{0}, blanks{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 8; ++i) {
    readers.emplace_back([&] {
      cgitest::CgiRequest r;
      r.args = {"race"};
      while (!done) {
        std::string ad = served_account(s.inst.run("zepra", r).output);
        ++views;
        if (ad == "blank" || ad == "<no image>") ++blanks;
      }
    });
  }
  for (int round = 0; round < 30; ++round) {
    auto r = s.morrel("USERNAME=any&URL=Any&PASSWORD=race&ACTION=editgroup" + std::string(boxes[round % 3]));
    ASSERT_EQ(without_notice(r.output), s.location_groupings());
    s.morrel(ACCOUNT_SAVE);
  }
  done = true;
  for (auto& t : readers) t.join();

  EXPECT_GT(views.load(), 0);
  EXPECT_EQ(blanks.load(), 0) << "of " << views.load() << " page views";
  EXPECT_EQ(s.inst.read("race.grp"), "a1\na2\na3\na4\na4\n");  // the last save, round 29
  for (const auto& [name, content] : s.inst.snapshot()) {
    EXPECT_FALSE(name.ends_with(".lck") || name.ends_with(".tmp")) << name;
  }
}

}  // namespace
