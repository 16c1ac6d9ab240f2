// account_limits.h: account limit monitoring. An account whose end date has
// come, or whose count of displays or clicks has reached its limit, is taken
// out of every rotation list; its files stay and the check never puts it
// back. Counting itself never passes a limit (counting.h).
#pragma once

#include "day_walk.h"
#include "logs.h"
#include "records.h"
#include "status.h"

#include <optional>
#include <string>

// An account's display and click limits over its whole run: the leading
// number of lines 1 and 2 of its record. 0 is no limit, as is a line that
// is empty, begins with a blank or with "N" ("N/A", "NONE").
struct AccountLimits {
  long long displays = 0, clicks = 0;
  bool any() const { return displays != 0 || clicks != 0; }
};
AccountLimits limits_of(const AccountRecord& record);

// Whether the account is done: its end date has come (today is the end date
// or later; a record without a readable end date has passed it), or `run`,
// its totals over its run, has reached a limit (a limit of 1000 displays is
// reached by the 1000th). `run` nullopt: the totals are not known, only the
// end date is tested.
bool account_is_done(const AccountRecord& record, const std::optional<LogCounts>& run);

// Takes the account out of every rotation when it is done (account_is_done
// with its record and `run`; without a record it is done). Returns done
// when it was taken out of a rotation, unchanged when it stays (or was in
// none), and the failure when a list that names it could not be rewritten:
// the account then stays in that rotation, and the caller reports why.
Status leave_rotations_when_done(const std::string& ad, const std::optional<AccountRecord>& record,
                                 const std::optional<LogCounts>& run);

// The walk over the account's run as of the day `today` (a date string):
// every day from its start date (line 3) to the end of today's month, from
// the summaries of closed days and the day logs (backward_day_walk_totals,
// summary.h: its days are those read from their logs; `without_today`
// leaves today's log out).
DayWalk run_walk(const std::string& account, const AccountRecord& record, const std::string& today,
                 bool without_today = false);
// The totals of run_walk as of today.
LogCounts run_totals(const std::string& account, const AccountRecord& record);

// The whole check of one account, which reads its totals itself:
// leave_rotations_when_done with run_totals when the record sets a limit.
Status monitor_displays(const std::string& ad, const std::optional<AccountRecord>& record);
