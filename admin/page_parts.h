// page_parts.h: the parts that the pages of the administration center
// share with each other and with the pages the account updater answers
// with (a refused account form comes back filled in): the heading block,
// the page frame, labelled fields, the date lists and the pop-up windows.
// The addresses, hidden fields and click rate of every administrative
// program are in pages.h.
#pragma once

#include "page_frame.h"
#include "pages.h"

#include <map>
#include <string>

// The three date lists of a form, named <prefix>MO, <prefix>DAY and
// <prefix>YR: months "1".."12" labelled Jan..Dec, days 1..31, years from
// `first_year` to ten years after the current one. The option equal to the
// date's part is marked SELECTED (none when no option equals it). Each list
// is named for assistive technology by `label` and "month", "day" or
// "year" ("START DATE month"). `after_each` follows every list.
std::string date_lists(const std::string& prefix, const CalendarDay& date, int first_year, const char* after_each,
                       const std::string& label);
// A stored M/D/YY date split for the date lists; a text without both
// slashes cannot be split and marks no option (every field 0).
CalendarDay list_date(const std::string& stored);

// Pop-up window features of the administration pages (page_parts.cpp).
extern const char* const VERIFY_WINDOW_FEATURES;     // "VerifyWindow"
extern const char* const EDIT_WINDOW_FEATURES;       // "EditWindow"
extern const char* const VIEW_WINDOW_FEATURES;       // "ViewWindow"
extern const char* const GROUP_WINDOW_FEATURES;      // "GroupWindow", group editor
extern const char* const NEW_GROUP_WINDOW_FEATURES;  // "GroupWindow", New Group
// One page-script function `name(params)` that opens `file` in the window
// `target` with `features`; `params` must name target and file, e.g.
// "form, button, target, file" or "target, file". When the browser blocks
// the window, the page of `file` opens in the current window instead.
std::string popup_function(const std::string& name, const std::string& params, const char* features);
// The script of a page that a pop-up shows: once loaded, the window takes
// the size of the page (within the screen), so that its buttons are in view.
std::string fit_popup_script();
// `value` attribute-escaped between double quotes, ready to follow "name=".
std::string quoted_attr(const std::string& value);
// The heading block of a page: the QUENBY_LOGO image linked to the site's
// home page, "Quenby 3.0J" over `subtitle` (escaped), the page's heading.
std::string page_heading(const std::string& subtitle);
// The short footer that ends every page's content.
std::string page_footer();
// The frame of the pages: the header block, the document's head with
// `title` (escaped) and `head_extra` (a script, or ""), and the opening of
// the body (with `body_attributes`) and of its main part; page_end closes
// it after the footer.
std::string page_start(const std::string& title, const std::string& head_extra,
                       const std::string& body_attributes = "");
std::string page_end();

// The id of the control of form field `name` ("f-" and the name), so that a
// label and a message can point at it.
std::string field_id(const std::string& name);
// A text input: type text (or `type`), its id, name, size and value, and
// `extra` attributes (markup, may be ""). With a message it is marked
// invalid and described by the message.
std::string text_input(const std::string& name, int size, const std::string& value, const std::string& extra = "",
                       const std::string& message = "", const char* type = "text");
// The message shown next to a refused field, "" without one.
std::string field_message(const std::string& name, const std::string& message);
// A label for the control of `name`, with its text as markup.
std::string label_for(const std::string& name, const std::string& text_markup);

// The notice of the change that the last post made (see pages.h,
// take_change_notice), as a status box; "" when there is none.
std::string change_notice_box();
