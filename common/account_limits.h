// account_limits.h: account limit monitoring. An account whose end date has come,
// or whose counts passed a limit, is taken out of every rotation list; its
// files stay and the check never puts it back.
#pragma once

#include "records.h"
#include "status.h"

#include <optional>
#include <string>

// The check of one account, run on each of its counted displays and clicks,
// with its record (read once by the caller: a display or a click then reads
// it once, which on a network file system is a round trip less; nullopt:
// the account has no record, and counts as expired). The limits hold over
// the account's whole run, from its start date to the end of the current
// month, and count from the summaries of closed days and the day logs
// (summary.h). Returns done when the account was taken out of a rotation,
// unchanged when it stays (or was in none), and the failure when a list
// that names it could not be rewritten: the account then stays in that
// rotation, and the caller reports why.
Status monitor_displays(const std::string& ad, const std::optional<AccountRecord>& record);
