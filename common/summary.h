// summary.h: the summary of an account's closed days (<name>.sum, format in
// docs/data-files.md), and the backward day walk every reader of totals
// uses, which reads it.
//
// The day logs stay the only source of truth; the summary is derived from
// them and never replaces them (summary.cpp says why a reader may trust it).
#pragma once

#include "day_walk.h"

#include <string>

// Removes the account's day logs of `newest` and of every day of the 31-day
// calendar from the day before it back to `lowest` (by value, both
// included), and the same days from the account's summary, under the
// summary's lock: a reader afterwards sees none of them. A summary that
// cannot be rewritten is removed (readers then rebuild it from the logs),
// and standard error says so. REQUIRES: is_plain_name(account); `lowest` a
// day from 1996 on. Returns the number of the range's logs that are there
// and could not be removed: 0 when every one is gone.
int erase_day_logs(const std::string& account, const std::string& newest, const std::string& lowest);

// The walk every reader of totals uses (day_walk.h has its rules): closed
// days (before yesterday) come from the account's summary of closed days,
// which it brings up to date first, the other days from their logs. Its
// figures are those of backward_day_walk_of_logs.
DayWalk backward_day_walk(const std::string& account, const std::string& newest, const std::string& oldest);
// backward_day_walk's totals, its days only those read from their logs
// (today, yesterday and any later day), the closed days left out: for the
// limit check, which needs no more than the totals and today's figures.
// `without_today` leaves today's log out of the walk, for a caller that
// reads it itself (under its lock, counting.h).
DayWalk backward_day_walk_totals(const std::string& account, const std::string& newest, const std::string& oldest,
                                 bool without_today = false);

// A summary that cannot be written is reported once per request, and the
// summary last read is kept for another walk of the same account: a
// resident program forgets both after each request.
void forget_summary_reports();

// Notes below the account's summary, when it has one, that the day log of
// `date` was just created, so that readers whose today lies before that
// day count it without looking for logs of days to come. Called by the
// display or click that made the log.
void note_day_log_created(const std::string& account, const std::string& date);
