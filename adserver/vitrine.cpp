// vitrine.cpp: the banner for pages that have no server-side include: a
// small HTML document to put in an iframe, or a script that writes the
// banner where its own <script> element stands. Both hold the very markup
// the ad server prints for the group (the same pick and markup code), so
// displays are counted by the image request and clicks by the click
// program, as for every banner. It only reads the data directory.
//
//   vitrine.exe?group=NAME          the frame document
//   vitrine.exe/script?group=NAME   the script
//
// The group: the `group` parameter when the request has one; else the path
// of the including page from the Referer, when that page is of this site;
// else the default group (docs/placing-banners.md).
#include "zepra.h"

#include "data_files.h"
#include "lists.h"
#include "request.h"
#include "page_view_program.h"
#include "settings.h"
#include "text_formats.h"
#include "verification.h"

#include <cstdlib>

namespace {

// The page of this site that asked for the banner: the path of a same-origin
// Referer, decoded as the web server decodes a page's path for a
// server-side include; nullopt without one, for a page of another site, or
// for a path holding a control byte once decoded.
std::optional<std::string> including_page_path() {
  const char* referer = std::getenv("HTTP_REFERER");
  if (!referer) return std::nullopt;
  const std::string_view url(referer);
  const std::string origin = origin_of(url);
  if (origin.empty() || origin != request_origin()) return std::nullopt;
  const auto scheme_end = url.find("://") + 3;
  auto path_start = url.find('/', scheme_end);
  std::string_view path = path_start == std::string_view::npos ? "/" : url.substr(path_start);
  path = path.substr(0, path.find_first_of("?#"));
  const std::string decoded = percent_decode(path);
  if (has_control_byte(decoded)) return std::nullopt;
  return decoded;
}

// The group of the request, its list opened for the pick when it has one.
std::string requested_group() {
  if (auto group = parse("group")) {
    const std::string file = get_group_file_name(*group);
    if (is_plain_name(file) && open_group_list(file)) return file;
    return DEFAULT_GROUP;
  }
  if (auto page = including_page_path()) return group_of_page(*page);
  return DEFAULT_GROUP;
}

const char* const NO_STORE = "Cache-Control: no-store\nX-Content-Type-Options: nosniff\n";
const char* const FRAME_SANDBOX =
    "Content-Security-Policy: sandbox allow-scripts allow-popups allow-popups-to-escape-sandbox "
    "allow-top-navigation-by-user-activation\n";

// A complete document of the banner alone, without margins, at the banner's
// size. Links open in the top window (the page that holds the frame) unless
// the account names another target. No header forbids framing: it is meant
// to be framed by any site. The account's text under the banner and extra
// attributes are the advertiser's HTML: the document is sandboxed without
// the site's origin, so that a script there can read nothing of this site
// (the administrator's pages, their cookie), framed or opened on its own.
// A click may still open the advertiser's page on top or in a new window.
std::string frame_answer(const std::string& group, const std::string& markup, const BannerFields& fields) {
  const std::string target = html_escape(is_blank(fields.target) ? "_top" : fields.target);
  const bool sized = is_decimal(fields.width, BANNER_SIZE_DIGITS) && is_decimal(fields.height, BANNER_SIZE_DIGITS);
  // The whole answer in one string, sized beforehand.
  std::string a;
  a.reserve(markup.size() + group.size() + target.size() + 400);
  a += "Content-Type: text/html; charset=";
  a += is_utf8(markup) ? "utf-8" : "windows-1252";
  a += '\n';
  a += NO_STORE;
  a += FRAME_SANDBOX;
  a += "\n<!DOCTYPE html>\n<html><head><title>Advertisement</title>\n<!-- GROUP=";
  a += html_escape(group);
  a += "-->\n<base target=\"";
  a += target;
  a += "\">\n<style>html,body{margin:0;padding:0;overflow:hidden}";
  if (sized) {
    a += "body{width:";
    a += fields.width;
    a += "px;height:";
    a += fields.height;
    a += "px}";
  }
  a += "a img{vertical-align:top}</style>\n</head><body>";
  a += markup;
  a += "</body></html>\n";
  return a;
}

// A script that puts the markup right after its own <script> element. It
// leaves no global name behind and writes nothing with document.write, so
// it may also be loaded async; outside a classic script (no currentScript)
// it does nothing.
std::string script_answer(const std::string& markup) {
  const std::string literal = javascript_string(as_utf8(markup));
  std::string a;
  a.reserve(literal.size() + 300);
  a += "Content-Type: text/javascript; charset=utf-8\n";
  a += NO_STORE;
  a += "\n(function () {\n  \"use strict\";\n  var here = document.currentScript;\n";
  a += "  if (here) here.insertAdjacentHTML(\"afterend\", ";
  a += literal;
  a += ");\n})();\n";
  return a;
}

// The frame document or the script of the request's group.
std::string vitrine_answer() {
  get_query();
  const char* info = std::getenv("PATH_INFO");
  const std::string_view mode = info ? info : "";
  const bool script = mode == "/script";
  if (!script && !mode.empty() && mode != "/" && mode != "/frame") {
    return "Status: 404 Not Found\nContent-Type: text/plain\nCache-Control: no-store\n\nNo such form of the banner.\n";
  }
  const std::string group = requested_group();
  const AdPick pick = get_random_ad(group);
  const std::string markup = send_ad_html(settings(), pick);
  return script ? script_answer(markup) : frame_answer(group, markup, banner_fields(pick.account));
}

}  // namespace

int main() {
  return run_page_view_program([] { return PageAnswer(vitrine_answer()); });
}
