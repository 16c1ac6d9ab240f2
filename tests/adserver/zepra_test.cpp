// The ad server: group resolution, the pick, the markup.
#include <gtest/gtest.h>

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
#include "site_fixtures.h"

#include <filesystem>
#include <future>
#include <map>
#include <set>

namespace {

using adtest::Account;
using adtest::day_from_today;
using adtest::display_number_in;
using adtest::served_account;
using adtest::served_group;
using adtest::tally_in_parallel;
using adtest::write_account;

class Zepra : public ::testing::Test {
 protected:
  cgitest::Installation inst;
  cgitest::CgiResult run(const cgitest::CgiRequest& r) { return inst.run("zepra", r); }
  // How often each account is served in `runs` page views of `r`, six
  // processes at a time.
  std::map<std::string, int> served_counts(const cgitest::CgiRequest& r, int runs) {
    return tally_in_parallel(runs, [&](int) { return served_account(run(r).output); });
  }
};

TEST_F(Zepra, GroupOfTheIncludingPage) {
  struct Case {
    const char* what;
    std::optional<std::string> path_info, document_uri, query;
    std::vector<std::string> groups;  // group files present
    std::string expected;
  };
  const std::string long197(197, 'g'), long198(198, 'g');
  const Case cases[] = {
      {"PATH_INFO wins", "/sports/a.shtml", "/news/a.shtml", "/other", {"sports", "news", "other"}, "sports"},
      {"then DOCUMENT_URI", std::nullopt, "/news/a.shtml", "/other", {"sports", "news", "other"}, "news"},
      {"then QUERY_STRING", std::nullopt, std::nullopt, "/other", {"other"}, "other"},
      {"first character skipped", std::nullopt, std::nullopt, "sports", {"sports", "ports"}, "ports"},
      {"dot in a directory", "/my.site/page.html", std::nullopt, std::nullopt, {"my", "my_site_page"}, "my"},
      {"whole path", "/sports/news/today.shtml", std::nullopt, std::nullopt, {"sports_news_today", "sports"}, "sports_news_today"},
      {"shortened once", "/sports/news/today.shtml", std::nullopt, std::nullopt, {"sports_news", "sports"}, "sports_news"},
      {"shortened twice", "/sports/news/today.shtml", std::nullopt, std::nullopt, {"sports"}, "sports"},
      {"nothing found", "/sports/news/today.shtml", std::nullopt, std::nullopt, {}, "defaultgp"},
      {"trailing slash", "/sports/", std::nullopt, std::nullopt, {"sports_", "sports"}, "sports_"},
      {"trailing slash cut", "/sports/", std::nullopt, std::nullopt, {"sports"}, "sports"},
      {"only a slash", "/", std::nullopt, std::nullopt, {"sports"}, "defaultgp"},
      {"only a slash, .grp present", "/", std::nullopt, std::nullopt, {""}, ""},
      {"197 characters", "/" + long197, std::nullopt, std::nullopt, {long197}, long197},
      {"198 characters", "/" + long198, std::nullopt, std::nullopt, {long198}, "defaultgp"},
      {"no variable", std::nullopt, std::nullopt, std::nullopt, {"sports"}, "defaultgp"},
  };
  for (const auto& c : cases) {
    cgitest::Installation fresh;
    for (const auto& g : c.groups) fresh.write(g + ".grp", "");
    cgitest::CgiRequest r;
    r.path_info = c.path_info;
    r.document_uri = c.document_uri;
    r.query = c.query;
    auto res = fresh.run("zepra", r);
    EXPECT_EQ(served_group(res.output), c.expected) << c.what;
  }
}

TEST_F(Zepra, ExampleMarkupByteForByte) {
  Account shoes;
  shoes.alt = "Buy shoes";
  write_account(inst, "Shoes", shoes);
  inst.write("sports.grp", "Shoes\n");
  cgitest::CgiRequest r;
  r.path_info = "/sports.shtml";
  auto res = run(r);
  const std::string n = display_number_in(res.output, "redirect");
  ASSERT_FALSE(n.empty()) << res.output;
  EXPECT_EQ(display_number_in(res.output, "pictor"), n);
  EXPECT_GE(std::stoi(n), 1);
  EXPECT_LE(std::stoi(n), 500);
  EXPECT_EQ(res.output, "Content-type:  text/html\n\n\n<!-- GROUP=sports-->\n"
                        "<a href=\"/cgi-bin/redirect.exe/" + n + "?AD=Shoes\" target=\"_top\"   >"
                        "<img src=\"/cgi-bin/pictor.exe/" + n + "?AD=Shoes\"   border=0  alt=\"Buy shoes\"  width=468 height=60 ></a>");
}

TEST_F(Zepra, MarkupFields) {
  struct Case {
    const char* what;
    Account account;
    std::string name;
    bool without_alt;
    std::string expected_tail;  // the markup from the image address's query on
  };
  auto with = [](auto change) {
    Account a;
    change(a);
    return a;
  };
  const Case cases[] = {
      {"width without height", with([](Account& a) { a.height = ""; a.text_under = "<b>New</b>"; }), "acme", false,
       "?AD=acme\"   border=0  alt=\"Buy now\" ><b>New</b></a>"},
      {"height without width", with([](Account& a) { a.width = " "; }), "acme", false,
       "?AD=acme\"   border=0  alt=\"Buy now\" ></a>"},
      {"extra attributes verbatim",
       with([](Account& a) { a.image_attributes = "class=\"b\""; a.text_under = "<br>Shop"; a.border = "2"; }), "acme",
       false, "?AD=acme\"  class=\"b\" border=2  alt=\"Buy now\"  width=468 height=60 ><br>Shop</a>"},
      {"default alternative text", Account{}, "acme", true,
       "?AD=acme\"   border=0  alt=\"Click here for more information!\"  width=468 height=60 ></a>"},
      {"name encoded", Account{}, "A&B+C", false,
       "?AD=A%26B%2BC\"   border=0  alt=\"Buy now\"  width=468 height=60 ></a>"},
  };
  for (const auto& c : cases) {
    cgitest::Installation fresh;
    write_account(fresh, c.name, c.account);
    if (c.without_alt) std::filesystem::remove(fresh.data_dir() + c.name + ".alt");
    fresh.write("defaultgp.grp", c.name + "\n");
    auto res = fresh.run("zepra", cgitest::CgiRequest{});
    auto at = res.body.find("pictor.exe/");
    ASSERT_NE(at, std::string::npos) << c.what;
    auto q = res.body.find('?', at);
    EXPECT_EQ(res.body.substr(q), c.expected_tail) << c.what;
  }
}

// The ALT text is plain text inside a double-quoted attribute: its "&",
// quotes and angle brackets are written as character references, so the
// browser shows it whole; the fields that are HTML stay as stored.
TEST_F(Zepra, AlternativeTextStaysInsideItsAttribute) {
  const struct {
    const char* stored;
    const char* written;
  } cases[] = {
      {"Big \"Shoe\" sale & more", "alt=\"Big &quot;Shoe&quot; sale &amp; more\""},
      {"\" onerror=\"alert(1)", "alt=\"&quot; onerror=&quot;alert(1)\""},
      {"<b>50%</b> off", "alt=\"&lt;b&gt;50%&lt;/b&gt; off\""},
      {"R&amp;D", "alt=\"R&amp;amp;D\""},
  };
  for (const auto& c : cases) {
    cgitest::Installation fresh;
    Account a;
    a.alt = c.stored;
    a.text_under = "<b>\"raw\" & HTML</b>";
    a.image_attributes = "title=\"x & y\"";
    write_account(fresh, "acme", a);
    fresh.write("defaultgp.grp", "acme\n");
    auto res = fresh.run("zepra", cgitest::CgiRequest{});
    EXPECT_NE(res.body.find(std::string(" ") + c.written + " "), std::string::npos) << c.stored << "\n" << res.body;
    EXPECT_NE(res.body.find("  title=\"x & y\" border=0"), std::string::npos) << res.body;
    EXPECT_NE(res.body.find("><b>\"raw\" & HTML</b></a>"), std::string::npos) << res.body;
  }
}

TEST_F(Zepra, ExtraLinkAttributesStandBeforeTheClosingBracket) {
  Account a;
  a.link_attributes = "onmouseover=\"window.status='Shoes';return true\"";
  a.target = "_blank";
  write_account(inst, "acme", a);
  inst.write("defaultgp.grp", "acme\n");
  auto res = run(cgitest::CgiRequest{});
  EXPECT_NE(res.body.find("?AD=acme\" target=\"_blank\"  onmouseover=\"window.status='Shoes';return true\" ><img "),
            std::string::npos)
      << res.body;
}

TEST_F(Zepra, ArgumentModeAndHeader) {
  write_account(inst, "acme");
  write_account(inst, "local");
  inst.write("defaultgp.grp", "acme\n");
  inst.write("sports.grp", "local\n");
  cgitest::CgiRequest r;
  r.path_info = "/ignored.html";
  r.args = {"sports"};
  auto res = run(r);
  EXPECT_EQ(res.output.rfind("\n<!-- GROUP=sports-->\n<a href=", 0), 0u) << res.output;
  EXPECT_EQ(served_account(res.output), "local");

  r.args = {"nosuchgroup"};  // not mapped, not shortened: falls back to the default group
  res = run(r);
  EXPECT_EQ(served_group(res.output), "nosuchgroup");
  EXPECT_EQ(served_account(res.output), "acme");

  r.args = {"../data/sports"};  // never a file outside the data directory
  res = run(r);
  EXPECT_EQ(served_group(res.output), "defaultgp");

  inst.settings.zepra_header = "";
  inst.write_global();
  res = run(cgitest::CgiRequest{});
  EXPECT_EQ(res.output.rfind("\n\n\n<!-- GROUP=defaultgp-->\n<a ", 0), 0u) << res.output;
}

TEST_F(Zepra, FallsBackToTheErrorAccount) {
  struct Case {
    const char* what;
    std::optional<std::string> group, defaultgp;
    std::string expected;
  };
  const Case cases[] = {
      {"group file used", std::string("acme\n"), std::string("other\n"), "acme"},
      {"no group file: default group", std::nullopt, std::string("other\n"), "other"},
      {"no group file at all", std::nullopt, std::nullopt, "blank"},
      {"empty group file", std::string(""), std::string("other\n"), "blank"},
      {"only blank lines", std::string("\n \n\n"), std::string("other\n"), "blank"},
      {"blank lines never picked", std::string("\n\nacme\n \n"), std::nullopt, "acme"},
      {"account without record", std::string("ghost\n"), std::nullopt, "blank"},
  };
  for (const auto& c : cases) {
    cgitest::Installation fresh;
    write_account(fresh, "acme");
    write_account(fresh, "other");
    write_account(fresh, "blank");
    if (c.group) fresh.write("sports.grp", *c.group);
    if (c.defaultgp) fresh.write("defaultgp.grp", *c.defaultgp);
    cgitest::CgiRequest r;
    r.args = {"sports"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(served_account(fresh.run("zepra", r).output), c.expected) << c.what;
  }
}

TEST_F(Zepra, OnlyAccountsWithinTheirScheduleAreShown) {
  struct Case {
    const char* what;
    std::string start, end;
    bool shown;
  };
  const Case cases[] = {
      {"started today", day_from_today(0), day_from_today(1), true},
      {"running", day_from_today(-30), day_from_today(30), true},
      {"starts tomorrow", day_from_today(1), day_from_today(30), false},
      {"ends today", day_from_today(-30), day_from_today(0), false},
      {"ended yesterday", day_from_today(-30), day_from_today(-1), false},
      {"started in the last century", "1/1/97", day_from_today(1), true},
      {"no end date", day_from_today(-1), "", false},
  };
  for (const auto& c : cases) {
    cgitest::Installation fresh;
    Account a;
    a.start = c.start;
    a.end = c.end;
    write_account(fresh, "acme", a);
    fresh.write("defaultgp.grp", "acme\n");
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(served_account(fresh.run("zepra", cgitest::CgiRequest{}).output), c.shown ? "acme" : "blank") << c.what;
    }
  }
  // An eligible account is found among ineligible ones, never one of them.
  Account later, over;
  later.start = day_from_today(2);
  over.end = day_from_today(-2);
  write_account(inst, "later", later);
  write_account(inst, "over", over);
  write_account(inst, "now");
  inst.write("defaultgp.grp", "later\nover\nlater\nnow\nover\nghost\n");
  for (int i = 0; i < 20; ++i) EXPECT_EQ(served_account(run(cgitest::CgiRequest{}).output), "now");
}

TEST_F(Zepra, WeightsAndDisplayNumbersAcrossProcesses) {
  write_account(inst, "A");
  write_account(inst, "B");
  inst.write("defaultgp.grp", "A\nA\nA\nB\n");
  constexpr int runs = 2000, workers = 6;
  std::vector<std::future<std::vector<std::string>>> parts;
  for (int w = 0; w < workers; ++w) {
    parts.push_back(std::async(std::launch::async, [&, w] {
      std::vector<std::string> outputs;
      for (int i = w; i < runs; i += workers) outputs.push_back(run(cgitest::CgiRequest{}).output);
      return outputs;
    }));
  }
  int a = 0, b = 0;
  std::set<std::string> numbers;
  for (auto& p : parts) {
    for (const auto& out : p.get()) {
      const std::string who = served_account(out);
      if (who == "A") ++a;
      if (who == "B") ++b;
      numbers.insert(display_number_in(out, "pictor"));
    }
  }
  EXPECT_EQ(a + b, runs);
  // A stands on 3 of 4 lines: 1500 expected, standard deviation about 19.4.
  // Five deviations either way never fail by chance in practice, while a
  // pick of 1:1 (1000) or 2:1 (1333) fails at once.
  EXPECT_NEAR(a, 1500, 97) << "A " << a << " B " << b;
  // Processes of the same second draw different display numbers: 2000 draws
  // from 500 numbers hit about 491 of them.
  EXPECT_GT(numbers.size(), 400u);
}

TEST_F(Zepra, LinesOfDifferentLengthsHaveEqualChances) {
  // The pick must not favour long lines: a one-letter name and a 38-letter
  // name, one line each, with blank lines around them.
  const std::string long_name(38, 'L');
  write_account(inst, "A");
  write_account(inst, long_name);
  Account late;
  late.start = day_from_today(5);
  write_account(inst, "Late", late);
  inst.write("defaultgp.grp", "\n A\nLate\n" + long_name + "\n\nA\n\n");
  constexpr int runs = 600;
  auto seen = served_counts(cgitest::CgiRequest{}, runs);
  const int a = seen["A"], l = seen[long_name];
  EXPECT_EQ(a + l, runs);  // never a blank line, never the account not started
  // 300 expected, standard deviation about 12.2; a pick by bytes would give
  // A about one time in twenty.
  EXPECT_NEAR(a, 300, 61) << "A " << a << " long " << l;
}

TEST_F(Zepra, WeightsHoldForListsReadWholeAndListsDrawnByPosition) {
  // A list of up to 64 KiB is drawn from in memory after one read, a longer
  // one with a small read per draw; both must give every line the same
  // chance.
  // A stands on three lines for each line of B, Late (not started yet) and
  // blank lines stand between them. The page resolves to its group
  // through PATH_INFO, and the default group names another account.
  // A's name is long and B's short: a pick that favoured long lines fails.
  const std::string a(38, 'a'), b = "B";
  Account late;
  late.start = day_from_today(3);
  write_account(inst, a);
  write_account(inst, b);
  write_account(inst, "Late", late);
  write_account(inst, "other");
  inst.write("defaultgp.grp", "other\n");
  struct Case {
    const char* what;
    int blocks;  // each block: A three times, B once, Late twice, a blank line
  };
  const Case cases[] = {{"short list", 20}, {"list over 64 KiB", 600}};
  for (const auto& c : cases) {
    std::string list;
    for (int i = 0; i < c.blocks; ++i) list += a + "\n" + "Late\n" + a + "\n\n" + b + "\n" + a + "\nLate\n";
    ASSERT_EQ(list.size() > 64 * 1024, c.blocks > 100) << c.what;
    inst.write("sports.grp", list);
    constexpr int runs = 1200;
    cgitest::CgiRequest r;
    r.path_info = "/sports/index.shtml";
    auto seen = served_counts(r, runs);
    const int seen_a = seen[a], seen_b = seen[b];
    EXPECT_EQ(seen_a + seen_b, runs) << c.what;  // never Late, a blank line or the default group
    // 900 expected, standard deviation 15; a pick of 1:1 gives 600.
    EXPECT_NEAR(seen_a, 900, 75) << c.what << ": A " << seen_a << " B " << seen_b;
  }
}

TEST_F(Zepra, WritesNothing) {
  write_account(inst, "acme");
  inst.write("defaultgp.grp", "acme\nghost\n");
  auto before = inst.snapshot();
  for (int i = 0; i < 5; ++i) run(cgitest::CgiRequest{});
  EXPECT_EQ(inst.snapshot(), before);
}

}  // namespace
