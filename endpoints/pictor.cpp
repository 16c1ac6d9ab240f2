// pictor.cpp: the image endpoint. Counts the display of the account named
// by AD, runs its limit check, remembers the display number and answers
// with the banner: the account's banner file from the banner directory, or
// a redirect to its banner image URL.
#include "display_tracking.h"

#include "page_view_program.h"
#include "records.h"
#include "request.h"
#include "runtime.h"
#include "robot_filter.h"
#include "signing.h"
#include "visitor_cap.h"

#include <cctype>

namespace {

struct BannerType {
  const char* extension;
  const char* content_type;
};
constexpr BannerType BANNER_TYPES[] = {
    {"gif", "image/gif"},   {"png", "image/png"},   {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"}, {"webp", "image/webp"}, {"svg", "image/svg+xml"},
};

const char* content_type_of(const std::string& file) {
  auto dot = file.rfind('.');
  if (dot == std::string::npos) return nullptr;
  std::string extension = file.substr(dot + 1);
  for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& t : BANNER_TYPES) {
    if (extension == t.extension) return t.content_type;
  }
  return nullptr;
}

// The answer with the banner file the account's .url names, when it is a
// plain file name of a known image type in the banner directory; nullopt
// when there is none to send.
std::optional<PageAnswer> banner_file_answer(const std::string& banner_directory, const std::optional<AccountUrls>& urls,
                                             const std::string& headers) {
  if (!urls || banner_directory.empty()) return std::nullopt;
  const std::string& file = urls->banner_file;
  if (!is_plain_name(file)) return std::nullopt;
  const char* type = content_type_of(file);
  if (!type) return std::nullopt;
  std::string directory = banner_directory;
  add_slash(directory);
  const std::string path = directory + file;
  auto banner = open_regular_file(path);
  if (!banner) return std::nullopt;
  std::string answer = std::string("Content-type:  ") + type + "\n";
  answer += "Content-Length: " + std::to_string(banner->size) + "\n";
  answer += "X-Content-Type-Options: nosniff\n";
  // An image may be opened on its own as a page; a drawing must then not
  // run scripts on the programs' site.
  if (std::string_view(type) == "image/svg+xml") answer += "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; sandbox\n";
  answer += headers + "\n";
  PageAnswer a(std::move(answer));
  a.file = std::move(banner);
  return a;
}

// The redirect to the banner image; the account's .url as read for the
// banner file, so that the redirect does not read it again.
std::string banner_redirect(const std::string& account, const std::optional<AccountUrls>& urls,
                            const std::string& headers) {
  std::string url = urls ? banner_image_url(urls) : get_EXT_URL(account);
  if (!is_header_safe(url)) url = PLACEHOLDER_IMAGE_URL;
  // An explicit status makes the web server send the redirect to the
  // browser instead of serving a local address itself without our headers.
  return "Status: 302 Found\nLocation:  " + url + "\n" + headers + "\n";
}

PageAnswer image_answer() {
  get_query();
  const Settings& installation = settings();
  std::string account = parse_or_empty("AD");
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
  std::string headers = "Cache-Control: no-store\n";
  const std::time_t now = current_time();
  const auto cap = counted ? read_display_cap(account) : std::nullopt;
  VisitorCounts visitor;
  if (cap) {
    visitor = request_visitor_counts(now);
    // A display past the cap (a page kept by a cache, a second banner of
    // the page) is shown and not counted.
    if (visitor.count_of(account) >= *cap) counted = false;
  }
  // The banner answered: the account's, or past its display limit the
  // error account's (docs/endpoints.md).
  std::string shown = account;
  if (counted) {
    // With signed addresses on, an address that may not count gets the
    // answer of one that does, cookies included, and changes nothing.
    const CountedRequest request = count_request(AddressUse::display, account, record, now);
    const bool displayed = request.verdict == AddressVerdict::counted;
    if (request.count.outcome == CountResult::Outcome::over_limit) shown = ERROR_ACCOUNT;
    if (displayed && cap) headers += visitor_cap_cookie_line(with_one_more(visitor, account, now, next_local_midnight(now)), now);
    headers += remember_display(installation, display_number(), account, displayed);
  }
  const auto urls = read_account_urls(installation.LOG_PATH, shown);
  if (auto file = banner_file_answer(installation.ABS_BANNER, urls, headers)) return std::move(*file);
  return banner_redirect(shown, urls, headers);
}

}  // namespace

int main() { return run_page_view_program(image_answer); }
