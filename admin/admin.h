// admin.h: the pages of the administration center (halvik).
//
// Every page function prints its complete response (header line and page),
// takes no arguments and reads its parameters itself through parse().
// halvik only reads the data directory, except for the accounts' summaries
// of closed days, which the walk of the accounts table brings up to date.
#pragma once

#include "pages.h"

#include <optional>
#include <string>
#include <vector>

// Main accounts table and the pages it opens.
// Returns 0, or 1 when the default grouping panel cannot be built.
int display_main_table();     // main_table.cpp
// One account row of the main table: its counts over the statistics period
// and its record's limits and dates with the table's defaults.
struct AccountFigures {
  std::string name;
  long long displays = 0, clicks = 0;
  std::string max_displays, max_clicks, start, end;
};
// The rows of every account of `accounts` (the lines of quenby.dat, none
// when it could not be read), in its order, each counted over `period`
// (account_rows.cpp). A period that runs up to today ends with day 31 of
// the report month: MONTH and YEAR of the request, read as leading decimal
// digits, else the current month and year.
std::vector<AccountFigures> account_figures(const std::optional<std::vector<std::string>>& accounts,
                                            const StatisticsPeriod& period);
// Prints the account rows of the main table; returns their sums.
struct TableTotals {
  long long displays = 0, clicks = 0;
};
TableTotals print_account_rows(const std::vector<AccountFigures>& rows);  // account_rows.cpp
// The main table's rows as a CSV download (accounts_csv.cpp).
void accounts_csv();
// The script and frame code that shows the account's rotation on a page of
// any host, for each group that holds it (placement_snippets.cpp).
std::string placement_snippets(const std::string& account);
// The query of the CSV link: "?ACTION=csv" with the report month of this
// request (MONTH and YEAR) when it names one.
std::string accounts_csv_query();
void edit_info();             // account_editor.cpp
void create_new_account();    // account_editor.cpp
void display_one_banner();    // account_editor.cpp
// The administrators' preview of one account's banner (LOG=OFF addresses,
// no display number); also used by the banner gallery.
void send_ad_html_one(const std::string& AD);  // account_editor.cpp
void display_all_banners();   // banner_gallery.cpp
void display_all_groupings(); // groupings.cpp
// The group rows of the Rotation Groupings page (the default group first,
// then quengrp.dat up to its first blank line). Returns 1.
int display_grouping_tables(); // groupings.cpp
void edit_group();            // groupings.cpp
void create_new_group();      // groupings.cpp
int options_menu();           // options.cpp; returns 1

// Shared page pieces (page_common.cpp); the addresses, hidden fields and
// click rate of every administrative program are in pages.h.

// The three date lists of a form, named <prefix>MO, <prefix>DAY and
// <prefix>YR: months "1".."12" labelled Jan..Dec, days 1..31, years from
// `first_year` to ten years after the current one. The option equal to the
// date's part is marked SELECTED (none when no option equals it).
// `after_each` follows every list: the account forms set them on lines of
// their own, the options page side by side.
std::string date_lists(const std::string& prefix, const CalendarDay& date, int first_year, const char* after_each);
// A stored M/D/YY date split for the date lists; a text without both
// slashes cannot be split and marks no option (every field 0).
CalendarDay list_date(const std::string& stored);

// Pop-up window features of the administration pages (page_parts.cpp).
extern const char* const VERIFY_WINDOW_FEATURES;     // "VerifyWindow"
extern const char* const EDIT_WINDOW_FEATURES;       // "EditWindow"
extern const char* const VIEW_WINDOW_FEATURES;       // "ViewWindow"
extern const char* const GROUP_WINDOW_FEATURES;      // "GroupWindow", group editor
extern const char* const NEW_GROUP_WINDOW_FEATURES;  // "GroupWindow", New Group
// One page-script function `name(params)` that opens `file` in the window
// `target` with `features`; `params` must name target and file, e.g.
// "form, button, target, file" or "target, file".
std::string popup_function(const std::string& name, const std::string& params, const char* features);
// `value` attribute-escaped between double quotes, ready to follow "name=".
std::string quoted_attr(const std::string& value);
// The heading block of a page (the contents of its first table cell): the
// QUENBY_LOGO image linked to the site's home page, "Quenby 3.0J" in large
// bold type over `subtitle` (escaped).
std::string page_heading(const std::string& subtitle);
// The short footer that ends every page's content.
std::string page_footer();
// The frame of the account and group pages: the header block, the head
// with `title` (escaped) and `head_extra` (a script, or ""), and the opening
// of the centred body; page_end closes it after the footer.
std::string page_start(const std::string& title, const std::string& head_extra);
std::string page_end();
