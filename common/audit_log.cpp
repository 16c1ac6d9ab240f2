// audit_log.cpp: the record of administrative changes (audit_log.h).
#include "audit_log.h"

#include "data_files.h"
#include "file_lines.h"
#include "locked_files.h"
#include "request.h"
#include "runtime.h"
#include "settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// A field as it stands in the line: the bytes that would end the field,
// the list or the line, and "%" itself, as %XX.
std::string field_text(std::string_view value) {
  std::string out;
  // The loop variable is unsigned so that bytes from 0x80 up pass through unescaped; as a signed
  // char they would be negative and fall under the 0x20 test.
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7f || c == '%' || c == ',') {
      append_percent_escape(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Empty parts are kept: n separators give n + 1 parts, so "a,,b" gives "a", "" and "b", and an
// empty text gives one empty part. parse_audit_line counts on this for its six fields.
std::vector<std::string> split_on(std::string_view text, char separator) {
  std::vector<std::string> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

std::string iso8601_local_time(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &tm);
  // strftime gives the offset as +0200; ISO 8601's extended form is +02:00.
  const std::string_view written(text);
  // Keeps the size() - 2 below from wrapping round on a text too short to hold an offset.
  if (written.size() < 5) return std::string(written);
  std::string out(written.substr(0, written.size() - 2));
  out += ':';
  out += written.substr(written.size() - 2);
  return out;
}

std::string audit_line(const AuditEntry& entry) {
  std::string line;
  for (const std::string* field : {&entry.time, &entry.address, &entry.program, &entry.action, &entry.subject}) {
    // Escaping comes before the raw tab is added, so the only raw tabs in a line are its five
    // separators.
    line += field_text(*field);
    line += '\t';
  }
  for (std::size_t i = 0; i < entry.fields.size(); ++i) {
    if (i) line += ',';
    line += field_text(entry.fields[i]);
  }
  line += '\n';
  return line;
}

std::optional<AuditEntry> parse_audit_line(std::string_view line) {
  const auto parts = split_on(line, '\t');
  // An entry without changed fields still ends in the fifth tab, which yields an empty sixth part.
  if (parts.size() != 6) return std::nullopt;
  AuditEntry e{percent_decode(parts[0]), percent_decode(parts[1]), percent_decode(parts[2]),
               percent_decode(parts[3]), percent_decode(parts[4]), {}};
  // Without this test an empty list would read back as one field with an empty name.
  if (!parts[5].empty()) {
    // The split must come before the decoding, or an escaped comma inside a name would cut it in
    // two.
    for (const auto& f : split_on(parts[5], ',')) e.fields.push_back(percent_decode(f));
  }
  return e;
}

Status append_audit_entry(const std::string& program, const std::string& action, const std::string& subject,
                          const std::vector<std::string>& fields) {
  return append_audit_entry_in(data_directory(), program, action, subject, fields);
}

Status append_audit_entry_in(const std::string& dir, const std::string& program, const std::string& action,
                             const std::string& subject, const std::vector<std::string>& fields) {
  const char* address = std::getenv("REMOTE_ADDR");
  const AuditEntry entry{iso8601_local_time(current_time()), address ? address : "", program, action, subject, fields};
  const Status appended = append_under_lock(audit_log_file(dir), audit_line(entry));
  if (!appended.ok()) {
    std::fprintf(stderr, "banner-admin: the audit log could not be appended (%s %s): %s\n", program.c_str(),
                 action.c_str(), appended.reason().c_str());
  }
  return appended;
}

std::vector<AuditEntry> read_audit_entries(const std::optional<std::string>& subject) {
  std::vector<AuditEntry> entries;
  const auto lines = read_lines(audit_log_file(data_directory()));
  // A log that cannot be read gives the same empty result as one without entries.
  if (!lines) return entries;
  // Newest first rests on the order of appending; the times are not compared.
  for (auto it = lines->rbegin(); it != lines->rend(); ++it) {
    auto entry = parse_audit_line(*it);
    // Lines that do not parse are skipped. The subject is compared decoded, and a given "" selects
    // the installation's entries, while nullopt selects all.
    if (entry && (!subject || entry->subject == *subject)) entries.push_back(std::move(*entry));
  }
  return entries;
}

std::vector<std::string> changed_fields(const std::vector<std::string>& names, const std::vector<std::string>& before,
                                        const std::vector<std::string>& after) {
  std::vector<std::string> changed;
  // Values are paired by index, and the shortest list ends the comparison.
  for (std::size_t i = 0; i < names.size() && i < before.size() && i < after.size(); ++i) {
    if (before[i] != after[i]) changed.push_back(names[i]);
  }
  return changed;
}
