// page_frame.h: the frame of every page the administrative programs and the
// statistics page print: an HTML5 document with its language, character
// set, viewport and the one stylesheet of the system (admin.css in the
// images directory beside the program directory).
//
// A page is collected whole before it is sent (begin_page_capture), so that
// the character set it declares is the one its bytes are in: UTF-8 when the
// page is valid UTF-8, else windows-1252, the set that the stored bytes of a
// browser of an older page were sent in (text_formats.h). A form of such a
// page then posts its bytes back unchanged.
#pragma once

#include <string>
#include <string_view>

// The URL of `relative` beside the program directory's URL (SCRIPT_NAME):
// for programs under /banners/cgi-bin/, /banners/ + relative; "/" +
// relative when SCRIPT_NAME is missing or holds anything but plain path
// characters (the value goes into pages and files).
std::string beside_program_directory(std::string_view relative);

// The address of the stylesheet: "images/admin.css" beside the program
// directory, so /images/admin.css for programs under /cgi-bin/ and
// /banners/images/admin.css under /banners/cgi-bin/.
std::string stylesheet_url();

// The start of a page up to and with the opening body tag: the doctype,
// <html lang="en">, the head with the character set, the viewport, the
// stylesheet, `title` (escaped) and `head_extra` (markup, "" for none), and
// "<body" + `body_attributes` + ">".
std::string document_start(std::string_view title, std::string_view head_extra = {},
                           std::string_view body_attributes = {});
// "</body></html>\n".
std::string document_end();

// From now on emit() collects the answer instead of writing it. REQUIRES:
// nothing emitted yet that belongs to the same answer.
void begin_page_capture();
// Writes what was collected, its declared character set set to the one of
// its bytes, and stops collecting. Without a capture it does nothing.
void end_page_capture();
// The collector emit() appends to while a capture runs, else nullptr.
std::string* page_capture();

// Links that end every error page of the process (markup, "" for none): the
// administrative programs set the way back to the administration center
// once the request is authorised.
extern std::string ERROR_PAGE_LINKS;
