// page_frame.cpp: the frame of the pages (see page_frame.h).
#include "page_frame.h"

#include "pages.h"
#include "request.h"
#include "settings.h"
#include "text_formats.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

// Builds a page's opening and closing markup and holds the one process-wide buffer that its output
// can be gathered in. document_start writes the UTF-8 declaration before any text of the page is
// known; end_page_capture corrects it once all the bytes are there. Output still in the buffer
// when the process ends is not sent, so each begin_page_capture needs its end_page_capture.
std::string ERROR_PAGE_LINKS;

namespace {

const char* const UTF8_META = "<meta charset=\"utf-8\">";
const char* const WINDOWS_1252_META = "<meta charset=\"windows-1252\">";

std::unique_ptr<std::string> capture;

}  // namespace

std::string beside_program_directory(std::string_view relative) {
  // Built by appending: g++ 12 warns wrongly about a literal prepended to a
  // string.
  std::string fallback = "/";
  fallback += relative;
  const char* script = std::getenv("SCRIPT_NAME");
  if (!script) return fallback;
  const std::string path = script;
  // Only plain path characters go into the pages.
  static const char PLAIN[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._~-";
  if (path.find_first_not_of(PLAIN) != std::string::npos) return fallback;
  const auto program_dir = path.rfind('/');
  // A slash at index 0 has no parent directory, and program_dir - 1 would wrap around.
  if (program_dir == std::string::npos || program_dir == 0) return fallback;
  const auto parent = path.rfind('/', program_dir - 1);
  if (parent == std::string::npos) return fallback;
  // For /banners/cgi-bin/halvik.exe the slashes found are at 16 and 8, so the first 9 characters,
  // /banners/, are kept.
  std::string url = path.substr(0, parent + 1);
  url += relative;
  return url;
}

std::string stylesheet_url() { return beside_program_directory("images/admin.css"); }

std::string document_start(std::string_view title, std::string_view head_extra, std::string_view body_attributes) {
  std::string s = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n";
  s += UTF8_META;
  s += "\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  s += html_escape(title);
  s += "</title>\n<link rel=\"stylesheet\" href=\"" + html_escape(stylesheet_url()) + "\">\n";
  // Goes in unescaped, as body_attributes does below: the caller must escape any data in them.
  s += head_extra;
  s += "</head>\n<body";
  s += body_attributes;
  s += ">\n";
  return s;
}

std::string document_end() { return "</body></html>\n"; }

void begin_page_capture() { capture = std::make_unique<std::string>(); }

std::string* page_capture() { return capture.get(); }

void end_page_capture() {
  if (!capture) return;
  // Emptying capture first makes page_capture() return nullptr again and a second call do nothing.
  std::unique_ptr<std::string> page = std::move(capture);
  // The header block is ASCII; the body's bytes decide.
  if (!is_utf8(*page)) {
    // Only the first match is replaced; document_start puts it ahead of the title and body.
    auto at = page->find(UTF8_META);
    if (at != std::string::npos) page->replace(at, std::string_view(UTF8_META).size(), WINDOWS_1252_META);
  }
  std::fwrite(page->data(), 1, page->size(), stdout);
  std::fflush(stdout);
}
