// answers.h: how the account updater and the log reset send the
// administrator back to the administration center, and how they refuse a
// request. Both programs link this (library admin_answers).
//
// Every address carries the verification code in the cookieless mode
// (cookie_auth 0), form-encoded, as the administration center's own links do.
#pragma once

#include <string>

// ABS_ADDRESS + "halvik.exe" + `query` ("" or "?ACTION=..."), with
// "?VERIFY=" or "&VERIFY=" and the code appended when cookie_auth is 0.
std::string halvik_address(const std::string& query);

// "Location:  <address>" and the blank line that ends the header block.
void print_location_main();
void print_location_groupings();

// The pop-up answers: a page that closes its window, and one that first
// loads the halvik page of `query` ("" or "?ACTION=...") into the window
// named main.
void print_close_page();
void print_reload_page(const std::string& query);

// The gate in front of every request of both programs. Refuses, with a short
// page, a request the browser marks as coming from another origin, and one
// without a valid verification code. Returns true when the request may go on;
// on false the answer is complete and nothing has been changed.
bool admin_request_allowed();
