// counting.h: counting one display or one click of an account: one tally
// letter appended to today's day log under the log's lock (logs.h).
//
// An account with a display or a click limit is counted only while its
// count of that kind is below the limit, and the check and the count are one
// step under today's log lock: however many requests arrive at once, the
// counted displays (clicks) never exceed the limit. The total the check
// reads is the account's run from its start date to the end of the month
// (account_limits.h): the closed days from its summary (summary.h), brought
// up to date before the lock is taken; yesterday's log, read under its
// shared lock, since a request that read the date before midnight may still
// be appending to it; and today's log, read under the lock held for the
// count. A request that took today's lock as the date changed starts over on
// the new day.
#pragma once

#include "account_limits.h"
#include "logs.h"
#include "records.h"
#include "status.h"

#include <optional>
#include <string>

enum class CountKind { display, click };

struct CountResult {
  enum class Outcome {
    counted,      // the letter is in today's log
    over_limit,   // the account's count of this kind had reached its limit: nothing written
    not_written,  // the log could not be read, locked or written (status says why): nothing written
  };
  Outcome outcome = Outcome::not_written;
  Status status = Status::unchanged();
  // The account's totals over its run, this count included, when its
  // record sets a limit (they were read for the check); nullopt otherwise.
  std::optional<LogCounts> run;
};

// Counts one display or click of `account` in today's day log (in the data
// directory of settings()). `record` is the account's record, whose limits
// and start date the count obeys; nullptr counts without any limit (the
// error account, whose own schedule is never enforced). About one display
// in a thousand compacts the log afterwards. REQUIRES: is_plain_name(account).
CountResult count_tally(const std::string& account, const AccountRecord* record, CountKind kind);

// The line of standard error (the web server's error log) for a count that
// was not written: "display of account <name> not recorded: <why>".
void report_not_counted(const std::string& account, CountKind kind, const Status& status);
// count_tally without limits for the account `ad_name` (cut at its first
// line feed; a name that is no plain name is not counted), with a letter
// that cannot be written reported on standard error, which the web server
// keeps in its error log: one "B", one "C". Always 1.
int record_display(const std::string& ad_name);
int record_click(const std::string& ad_name);
