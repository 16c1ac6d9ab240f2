// audit_log.h: the record of every administrative change.
//
// Each change that the account updater and setup make appends one line to
// audit.log in the data directory, under the file's lock as a day log is
// appended; no request rewrites or shortens it. A line is six fields
// separated by tabs:
//
//   time  client address  program  action  account or group  changed fields
//
// the time in ISO 8601 with the local offset (2024-06-10T14:03:00+02:00),
// the changed fields a comma-separated list of field names (empty when the
// action has none). Only names are written, never a value: a changed
// password or code shows as its field's name alone. A tab, a comma, a "%"
// or a control byte in a field is written as %XX, so every entry is one
// line and reads back as written. docs/data-files.md describes the file.
#pragma once

#include "status.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The log is audit_log_file (data_files.h).

struct AuditEntry {
  std::string time;     // ISO 8601 with offset
  std::string address;  // the client's address (REMOTE_ADDR), "" when unknown
  std::string program;  // "quist", "morrel", "setup"
  std::string action;   // what was done, a fixed word ("account saved", ...)
  std::string subject;  // the account or group, "" for the installation
  std::vector<std::string> fields;  // the names of the changed fields
};

// `when` in local time, ISO 8601 with its offset: 2024-06-10T14:03:00+02:00.
std::string iso8601_local_time(std::time_t when);
// The line (with its line feed) of an entry.
std::string audit_line(const AuditEntry& entry);
// The entry of a line (without its line feed); nullopt for a line that is
// not one (too few fields).
std::optional<AuditEntry> parse_audit_line(std::string_view line);
// Appends the entry of this request: now, REMOTE_ADDR, and what is given.
// Done when the line was appended; a failure (busy lock, unwritable file)
// says why, and standard error, the web server's error log, says so too. A
// change that cannot be put on record is taken back by its caller and
// answered as not made.
Status append_audit_entry(const std::string& program, const std::string& action, const std::string& subject,
                       const std::vector<std::string>& fields = {});
// append_audit_entry to the log of the data directory `dir` (setup, which
// writes an installation before any program has loaded its settings).
Status append_audit_entry_in(const std::string& dir, const std::string& program, const std::string& action,
                             const std::string& subject, const std::vector<std::string>& fields = {});
// Every entry of the log, newest first; those of `subject` alone when it
// is given.
std::vector<AuditEntry> read_audit_entries(const std::optional<std::string>& subject = std::nullopt);
// The names whose values differ between `before` and `after`, in the order
// of `names` (all three of one length).
std::vector<std::string> changed_fields(const std::vector<std::string>& names, const std::vector<std::string>& before,
                                        const std::vector<std::string>& after);
