// audit_page.cpp: the audit log (audit_log.h), newest entry first, with a
// filter by account or group and the same entries as a CSV download. It
// only reads the log.
#include "admin.h"

#include "audit_log.h"
#include "text_formats.h"

namespace {

// The page shows this many entries; the CSV holds them all.
constexpr std::size_t PAGE_ENTRIES = 500;

// An empty ACCOUNT, which the filter form sends when its box is left blank, counts as no filter.
// The page and the CSV both ask here, so the same request selects the same entries in either.
std::optional<std::string> requested_subject() {
  auto subject = parse("ACCOUNT");
  if (subject && subject->empty()) return std::nullopt;
  return subject;
}

// Joins the names with a comma and a space: "URL" and "END" give "URL, END", and an entry without
// fields gives an empty cell.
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
  // Encoded, so that a name holding "&" or "=" stays one parameter of the link.
  if (subject) csv_query += "&ACCOUNT=" + form_encode(*subject);
  std::string s = page_start("Administrative Center: Audit Log", "") + page_heading("Audit Log");
  s += "<p><a href=\"" + halvik_url("?ACTION=options") + "\">Back to the options</a> <a href=\"" + halvik_url("") +
       "\">Back to the accounts</a></p>\n";
  // A GET form replaces the query of its address with its own fields, so ACTION and the
  // verification have to travel as hidden fields.
  s += "<form method=\"get\" action=" + quoted_attr(program_url("halvik")) + " class=\"buttons\" role=\"search\">" +
       hidden_field("ACTION", "audit") + verify_hidden() + label_for("ACCOUNT", "Account or group") +
       text_input("ACCOUNT", 20, subject.value_or(""), "autocomplete=\"off\"", "", "search") +
       "<input type=submit value=\"Show\"></form>\n";
  s += "<p><a href=\"" + halvik_url(csv_query) + "\">CSV</a></p>\n";
  // Narrow screens show each entry as a card, its cells named by data-label.
  static const char* const headings[] = {"Time", "Address", "Program", "Action", "Account or group",
                                         "Changed fields"};
  s += "<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-label=\"Audit log\"><table class=\"grid cards\">\n"
       "<caption class=\"visually-hidden\">Administrative changes, newest first</caption>\n<thead><tr>";
  for (const char* h : headings) s += std::string("<th scope=\"col\">") + h + "</th>";
  s += "</tr></thead>\n<tbody>\n";
  // The entries come newest first, so stopping at the limit leaves out the oldest.
  for (std::size_t i = 0; i < entries.size() && i < PAGE_ENTRIES; ++i) {
    const auto& e = entries[i];
    // Same order and number as `headings`: the loop below counts over `values` but also indexes
    // `headings`, so a new column needs an entry in both.
    const std::string values[] = {e.time, e.address, e.program, e.action, e.subject, fields_text(e.fields)};
    s += "<tr>";
    for (std::size_t c = 0; c < std::size(values); ++c) {
      s += std::string("<td data-label=\"") + headings[c] + "\">" + html_escape(values[c]) + "</td>";
    }
    s += "</tr>\n";
  }
  s += "</tbody>\n</table></div>\n";
  if (entries.empty()) s += "<p>No entries.</p>\n";
  // Exactly 500 entries show no hint; 501 show "The newest 500 of 501 entries".
  if (entries.size() > PAGE_ENTRIES) s += "<p class=\"hint\">The newest " + std::to_string(PAGE_ENTRIES) + " of " +
                                          std::to_string(entries.size()) + " entries; the CSV holds them all.</p>\n";
  // Without an ACTION field the dispatcher falls through to the main table.
  s += "<form method=post action=" + quoted_attr(program_url("halvik")) + ">" + verify_hidden() +
       "<input type=submit value=\"Main Menu\"></form>\n";
  emit(s + page_end());
}

// Builds the whole file in memory from a fresh read of the log, one record per entry under a
// heading record.
void audit_csv() {
  std::string csv = csv_record({"time", "address", "program", "action", "account or group", "changed fields"});
  for (const auto& e : read_audit_entries(requested_subject())) {
    csv += csv_record({e.time, e.address, e.program, e.action, e.subject, fields_text(e.fields)});
  }
  // The empty line after Cache-Control ends the header; the converted text matches the declared
  // character set.
  emit("Content-Type: text/csv; charset=utf-8\n" + PAGE_POLICY +
       "Content-Disposition: attachment; filename=\"audit.csv\"\nCache-Control: no-store\n\n" + as_utf8(csv));
}
