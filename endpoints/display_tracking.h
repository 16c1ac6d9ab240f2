// display_tracking.h: what the image and click endpoints share: the account
// a request names, and the memory of which account a display number showed,
// so that a click without AD still reaches its account.
//
// The cookie and the server-side record are described in docs/endpoints.md.
#pragma once

#include "records.h"
#include "settings.h"

#include <optional>
#include <string>

// The display number of the request path "/<n>", 1 to 500, or 0 when the
// path holds none.
int display_number();
// The record of the account `name`; nullopt when the name is not a plain
// name or the account has no record. The image and click programs read it
// once, for the check that the account exists and for its limit check.
std::optional<AccountRecord> known_account_record(const std::string& name);
// The limit check of a counted display or click of `account`, with the
// record known_account_record read (account_limits.h). A rotation list that
// could not be rewritten is reported on standard error: the account then
// stays in that rotation until the next check takes it out.
void check_account_limits(const std::string& account, const std::optional<AccountRecord>& record);
// True when the request carries LOG=OFF (an administrator's preview).
bool logging_off();
// True when `value` can stand in a header line: no control byte.
bool is_header_safe(const std::string& value);

// Remembers that display `number` showed `account`, as the setting `cookie`
// of `settings` says (1 cookie, 0 server-side record, anything else both). Writes the
// server-side record, unless the cookie setting is both and the request
// shows that the browser keeps the cookies, and returns the Set-Cookie
// lines to send ("" for none). With `keep_record` false nothing is written,
// and the lines are those a display that writes would get.
std::string remember_display(const Settings& settings, int number, const std::string& account, bool keep_record = true);
// The content of the server-side record shown_<n>.dsp of a display of
// `account` at `written` (seconds since 1970): the name, the time and a
// check of both, padded to one fixed size, so that a display rewrites the
// record in place with one write and a reader can tell a record caught
// half-written. "" when the name is too long for that size.
std::string display_record_text(const std::string& account, long long written);
// The account that display `number` showed, from the cookie and then the
// server-side record (as the setting `cookie` allows); nullopt when neither
// knows.
std::optional<std::string> recall_display(const Settings& settings, int number);
