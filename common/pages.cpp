// pages.cpp: the shared layer of the administrative programs (see pages.h).
#include "pages.h"

#include "page_frame.h"
#include "text_formats.h"


std::string program_url(const std::string& name) { return get_ABS_ADDRESS() + name + ".exe"; }

std::string verify_param(bool first) {
  if (settings().cookie_auth) return "";
  return std::string(first ? "?" : "&") + "VERIFY=" + form_encode(VERIFY);
}

std::string verify_hidden() {
  if (settings().cookie_auth) return "";
  return "<input type=hidden name=VERIFY value=\"" + html_escape(VERIFY) + "\">";
}

std::string hidden_field(const std::string& name, const std::string& value) {
  return "<input type=hidden name=" + name + " value=\"" + html_escape(value) + "\">";
}

std::string halvik_address(const std::string& query) {
  return program_url("halvik") + query + verify_param(query.empty());
}

std::string halvik_url(const std::string& query) {
  return html_escape(program_url("halvik")) + query + verify_param(query.empty());
}

// The figure of the CSV files with " %": two decimals are never narrower
// than the four characters of "0.00".
std::string click_rate_text(long long clicks, long long displays) { return csv_rate(clicks, displays) + " %"; }

namespace {

// The notice of this request's change, for the answer to carry.
std::string pending_notice;

std::string quoted(const std::string& escaped) { return "\"" + escaped + "\""; }

std::string notice_cookie_line() {
  if (pending_notice.empty()) return "";
  return "Set-Cookie:  NOTICE=" + cookie_escape(pending_notice) + "; path=/; Max-Age=300; HttpOnly; SameSite=Strict\n";
}

// The page of every pop-up answer: clickclose() closes the window; with a
// reload query, runSubmitgroups() first opens that halvik page in the main
// window.
void print_popup_page(const std::string* reload) {
  std::string script = "<script>\nfunction clickclose() {\n  close();\n}\n";
  if (reload) script += "function runSubmitgroups(target, file) {\n  window.open(file, target);\n}\n";
  script += "</script>\n";
  std::string body = " onLoad=\"";
  if (reload) body += "runSubmitgroups('main', '" + halvik_url(*reload) + "'); clickclose() ";
  else body += "clickclose()";
  body += "\"";
  std::string page = notice_cookie_line() + HTML_HEADER + document_start("Done", script, body) + "<main>\n<p role=\"status\">" +
                     html_escape(pending_notice.empty() ? std::string("Done.") : pending_notice) +
                     "</p>\n<p><a href=" + quoted(halvik_url(reload ? *reload : "")) +
                     ">Back to the administration center</a></p>\n</main>\n" + document_end();
  emit(page);
}

}  // namespace

bool admin_request_allowed() {
  // A page of another port or subdomain of this host is the same site to the
  // browser, so the cookie alone does not prove that the administrator meant
  // this request.
  if (request_from_other_origin()) {
    print_error_page("ERROR", "This request was sent by a page of another site and was refused. Nothing was changed.");
    return false;
  }
  if (check_cookie() != AUTHORISED) {
    emit(std::string(HTML_HEADER) + document_start("ERROR") +
         "<main>\n<h1>ERROR</h1> <p> You do not have authorization for this command.</p>\n<p><a href=" +
         quoted(html_escape(program_url("halvik") + "?GETVERIFY=true")) + ">Log in to the administration center</a></p>\n</main>\n" +
         document_end());
    return false;
  }
  ERROR_PAGE_LINKS = "<p><a href=" + quoted(halvik_url("")) + ">Back to the administration center</a></p>\n";
  return true;
}

void print_location_main() { emit(notice_cookie_line() + location_answer(halvik_address(""))); }

void print_location_groupings() { emit(notice_cookie_line() + location_answer(halvik_address("?ACTION=groupings"))); }

void note_change(const std::string& text) { pending_notice = text; }

std::string take_change_notice() {
  auto sent = cookie_value("NOTICE");
  if (!sent) return "";
  emit("Set-Cookie:  NOTICE=; path=/; Max-Age=0; HttpOnly; SameSite=Strict\n");
  std::string text = cookie_unescape(*sent);
  // A notice is one short line of our own; anything else is not shown.
  if (text.size() > 600 || has_control_byte(text)) return "";
  return text;
}

void print_close_page() { print_popup_page(nullptr); }

void print_reload_page(const std::string& query) { print_popup_page(&query); }
