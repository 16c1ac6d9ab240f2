// admin.h: the pages of the administration center (halvik).
//
// Every page function prints its complete response (header line and page),
// takes no arguments and reads its parameters itself through parse().
// halvik only reads the data directory, except for the accounts' summaries
// of closed days, which the walk of the accounts table brings up to date.
#pragma once

#include "pages.h"
#include "page_parts.h"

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
  // Where the account stands today, and the date or figure that decides it
  // ("until 1/1/28", "since 1/1/27", "1200 of 1000").
  enum class Status { running, scheduled, ended, display_limit, click_limit } status = Status::running;
  std::string status_detail;
};
// The status as the table shows it: "running", "scheduled", "ended", "at
// its display limit", "at its click limit".
const char* status_text(AccountFigures::Status status);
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
// The audit log, newest first, filtered by ACCOUNT when given, and the same
// entries as a CSV download (audit_page.cpp).
void audit_page();
void audit_csv();
// The script and frame code that shows the account's rotation on a page of
// any host, for each group that holds it (placement_snippets.cpp).
std::string placement_snippets(const std::string& account);
// The query of the CSV link: "?ACTION=csv" with the report month of this
// request (MONTH and YEAR) when it names one.
std::string accounts_csv_query();
void edit_info();             // account_editor.cpp
void create_new_account();    // account_editor.cpp
void display_one_banner();    // account_editor.cpp
// The pages that ask once before Remove This Account and Initialize Stats
// (ACTION "confirmremove", "confirmreset"; account_editor.cpp).
void confirm_remove_account();
void confirm_reset_statistics();
// The RESTORE list: the accounts whose files are in the data directory but
// that quenby.dat no longer lists, each with a button that lists it again
// (ACTION "restore"; removed_accounts.cpp).
void display_removed_accounts();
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

// The page parts the pages share (and the account updater's pages too):
// page_parts.h.
