// audit_page.cpp: the audit log (audit_log.h), newest entry first, with a
// filter by account or group and the same entries as a CSV download. It
// only reads the log.
#include "admin.h"

#include "audit_log.h"
#include "text_formats.h"

namespace {

// The page shows this many entries; the CSV holds them all.
constexpr std::size_t PAGE_ENTRIES = 500;

std::optional<std::string> requested_subject() {
  auto subject = parse("ACCOUNT");
  if (subject && subject->empty()) return std::nullopt;
  return subject;
}

std::string fields_text(const std::vector<std::string>& fields) {
  std::string text;
  for (const auto& f : fields) {
    if (!text.empty()) text += ", ";
    text += f;
  }
  return text;
}

}  // namespace

void audit_page() {
  const auto subject = requested_subject();
  const auto entries = read_audit_entries(subject);
  std::string csv_query = "?ACTION=auditcsv";
  if (subject) csv_query += "&ACCOUNT=" + form_encode(*subject);
  std::string s = HTML_HEADER;
  s += "<!DOCTYPE html>\n<html lang=en><head><meta name=viewport content=\"width=device-width, initial-scale=1\">"
       "<title>Administrative Center: Audit Log</title></head>\n<body bgcolor=FFFFFF>\n";
  s += page_heading("Audit Log") + "\n";
  s += "<form method=get action=\"" + html_escape(program_url("halvik")) + "\">" + hidden_field("ACTION", "audit") +
       verify_hidden() + "<label for=ACCOUNT>Account or group</label> <input type=text id=ACCOUNT name=ACCOUNT value=" +
       quoted_attr(subject.value_or("")) + "> <input type=submit value=\"Show\"></form>\n";
  s += "<p><a href=\"" + halvik_url(csv_query) + "\">CSV</a></p>\n";
  s += "<table border=1 cellpadding=4 cellspacing=0>\n<tr><th>Time</th><th>Address</th><th>Program</th><th>Action</th>"
       "<th>Account or group</th><th>Changed fields</th></tr>\n";
  for (std::size_t i = 0; i < entries.size() && i < PAGE_ENTRIES; ++i) {
    const auto& e = entries[i];
    s += "<tr><td>" + html_escape(e.time) + "</td><td>" + html_escape(e.address) + "</td><td>" + html_escape(e.program) +
         "</td><td>" + html_escape(e.action) + "</td><td>" + html_escape(e.subject) + "</td><td>" +
         html_escape(fields_text(e.fields)) + "</td></tr>\n";
  }
  s += "</table>\n";
  if (entries.empty()) s += "<p>No entries.</p>\n";
  if (entries.size() > PAGE_ENTRIES) s += "<p>The newest " + std::to_string(PAGE_ENTRIES) + " of " +
                                          std::to_string(entries.size()) + " entries; the CSV holds them all.</p>\n";
  s += page_footer() + "</body></html>\n";
  emit(s);
}

void audit_csv() {
  std::string csv = csv_record({"time", "address", "program", "action", "account or group", "changed fields"});
  for (const auto& e : read_audit_entries(requested_subject())) {
    csv += csv_record({e.time, e.address, e.program, e.action, e.subject, fields_text(e.fields)});
  }
  emit("Content-Type: text/csv; charset=utf-8\n" + PAGE_POLICY +
       "Content-Disposition: attachment; filename=\"audit.csv\"\nCache-Control: no-store\n\n" + as_utf8(csv));
}
