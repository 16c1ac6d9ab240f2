// admin.h: the pages of the administration center (halvik).
//
// Every page function prints its complete response (header line and page),
// takes no arguments and reads its parameters itself through parse().
// halvik only reads the data directory.
#pragma once

#include "common.h"

#include <string>

// Main accounts table and the pages it opens.
void display_main_table();    // main_table.cpp
void edit_info();             // account_editor.cpp
void create_new_account();    // account_editor.cpp
void display_one_banner();    // account_editor.cpp
void display_all_banners();   // banner_gallery.cpp
void display_all_groupings(); // groupings.cpp
void edit_group();            // groupings.cpp
void create_new_group();      // groupings.cpp
void options_menu();          // options.cpp

// Grand totals, filled while the account rows are printed.
extern long long total_admin_displays;
extern long long total_admin_clicks;

// Shared page pieces (page_common.cpp).
// ABS_ADDRESS + name + ".exe".
std::string program_url(const std::string& name);
// The hidden VERIFY field of a form in the cookieless mode, else "".
std::string verify_hidden();
// "&VERIFY=<code>" (or "?VERIFY=<code>" when first) in the cookieless mode,
// else "". The code is form-encoded.
std::string verify_param(bool first);
