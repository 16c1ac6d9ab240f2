// pages.cpp: the shared layer of the administrative programs (see pages.h).
#include "pages.h"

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

// The page of every pop-up answer: clickclose() closes the window; with a
// reload query, runSubmitgroups() first opens that halvik page in the main
// window.
void print_popup_page(const std::string* reload) {
  std::string page = HTML_HEADER;
  page += "<html><head><script language=\"JavaScript\">\n<!--\nfunction clickclose() {\n  close();\n}\n";
  if (reload) page += "function runSubmitgroups(target, file) {\n  window.open(file, target);\n}\n";
  page += "// -->\n</script></head>\n<body bgcolor=FFFFFF onLoad=\"";
  if (reload) page += "runSubmitgroups('main', '" + halvik_url(*reload) + "'); clickclose() ";
  else page += "clickclose()";
  page += "\">&nbsp;</body></html>\n";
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
    emit(std::string(HTML_HEADER) +
         "<html><body bgcolor=FFFFFF><h1>ERROR</h1> <p> You do not have authorization for this "
         "command.</body></html>");
    return false;
  }
  return true;
}

void print_location_main() { emit(location_answer(halvik_address(""))); }

void print_location_groupings() { emit(location_answer(halvik_address("?ACTION=groupings"))); }

void print_close_page() { print_popup_page(nullptr); }

void print_reload_page(const std::string& query) { print_popup_page(&query); }
