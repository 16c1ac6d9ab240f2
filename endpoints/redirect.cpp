// redirect.cpp: the click endpoint. Counts the click of the account named
// by AD (or remembered for the display number when AD is missing), runs its
// limit check and sends the visitor on to the account's click-through URL.
#include "display_tracking.h"

#include "page_view_program.h"
#include "records.h"
#include "request.h"
#include "runtime.h"
#include "robot_filter.h"
#include "signing.h"

namespace {

// Where a click goes when neither the account nor the error account has a
// usable click-through URL.
const char* const LAST_RESORT_URL = "/";

// A stored URL the browser would run or open instead of visiting (a
// "javascript:" one, say) is no click-through URL.
std::string usable_url(const std::string& account) {
  std::string url = get_URL(account);
  if (url == "ERROR" || !is_header_safe(url) || refused_click_scheme(url)) return "";
  return url;
}

std::string click_answer() {
  get_query();
  std::string account = parse_or_empty("AD");
  if (account.empty()) account = recall_display(settings(), display_number()).value_or("");
  bool counted = !logging_off();
  const auto record = known_account_record(account);
  if (!record) {
    account = ERROR_ACCOUNT;
    counted = false;
  }
  if (counted && request_left_out()) {
    record_left_out_request();
    counted = false;
  }
  // With signed addresses on, a click that may not count is sent on all
  // the same, and so is a click past the account's click limit.
  if (counted) count_request(AddressUse::click, account, record, current_time());
  std::string url = usable_url(account);
  if (url.empty()) url = usable_url(ERROR_ACCOUNT);
  if (url.empty()) url = std::string(LAST_RESORT_URL);
  return "Status: 302 Found\nLocation:  " + url + "\nCache-Control: no-store\n\n";
}

}  // namespace

int main() {
  return run_page_view_program([] { return PageAnswer(click_answer()); });
}
