// pages.h: the layer that the administrative programs share (the
// administration center halvik, the account updater morrel, the log reset
// quist, the setup wizard) and the advertiser's statistics page: the
// addresses of the administration center with the session, the hidden
// fields, the click rate, and the answers and refusals of the programs that
// change data. The page-view programs do not use it.
//
// In the cookieless mode (cookie_auth 0) every address and form of the
// administration center carries the session token (VERIFY), never the
// code: as "VERIFY=" in an address, form-encoded, and as the hidden field
// VERIFY in a form.
#pragma once

#include "dates.h"
#include "records.h"
#include "request.h"
#include "settings.h"
#include "verification.h"

#include <string>

// ---------------------------------------------------------------------------
// Addresses and form fields
// ---------------------------------------------------------------------------

// ABS_ADDRESS + name + ".exe", as it stands (not escaped).
std::string program_url(const std::string& name);
// "&VERIFY=<token>" (or "?VERIFY=<token>" when first) in the cookieless
// mode, else "". The token is form-encoded.
std::string verify_param(bool first);
// The hidden VERIFY field of a form in the cookieless mode, else "".
std::string verify_hidden();
// A hidden form field; the value is attribute-escaped.
std::string hidden_field(const std::string& name, const std::string& value);
// The address of a halvik page: ABS_ADDRESS + "halvik.exe" + `query` + the
// session (verify_param, first when `query` is empty). `query` is
// "" or begins with "?" and holds names already form_encode'd.
// halvik_address is the address as it stands, for a Location header;
// halvik_url has ABS_ADDRESS attribute-escaped, for an href, a form action
// or a pop-up URL.
std::string halvik_address(const std::string& query);
std::string halvik_url(const std::string& query);

// A click rate as the pages print it: clicks / displays * 100 with two
// decimals and " %" ("0.00 %" without displays), the figure of csv_rate
// (text_formats.h) that the CSV files hold.
std::string click_rate_text(long long clicks, long long displays);

// ---------------------------------------------------------------------------
// The answers of the programs that change data (morrel, quist)
// ---------------------------------------------------------------------------

// The gate in front of every request of those programs. Refuses, with a
// short page, a request the browser marks as coming from another origin, and
// one without a session that counts. Returns true when the request may
// go on; on false the answer is complete and nothing has been changed.
bool admin_request_allowed();

// "Location:  <address>" of the main table or the Rotation Groupings page,
// and the blank line that ends the header block.
void print_location_main();
void print_location_groupings();

// The pop-up answers: a page that closes its window, and one that first
// loads the halvik page of `query` ("" or "?ACTION=...") into the window
// named main. Without scripts they stay open and say what was done, with a
// link to the page they would load.
void print_close_page();
void print_reload_page(const std::string& query);

// ---------------------------------------------------------------------------
// The notice of a change
// ---------------------------------------------------------------------------

// Says what a change did ("The account \"acme\" was saved.") on the page the
// browser is sent to next: the answers above carry it in the short-lived
// cookie NOTICE (path "/", five minutes), and the page that shows it takes
// it. Call before the answer is printed.
void note_change(const std::string& text);
// The notice of the last change, or "" without one. When there is one, a
// header line that clears the cookie is printed: call before the page's own
// header.
std::string take_change_notice();
