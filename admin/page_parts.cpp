// page_parts.cpp: the pieces that the administration pages share: the
// pop-up window features, the script function that opens a pop-up, the
// heading block, the labelled fields and the footer.
#include "page_parts.h"

#include "page_frame.h"

const char* const VERIFY_WINDOW_FEATURES =
    "isRaised=yes,toolbar=no,scrollbars=no,scrolling=no,resizable=yes,alwaysRaised=yes,width=280,height=80";
const char* const EDIT_WINDOW_FEATURES =
    "isRaised=yes,toolbar=no,scrollbars=yes,resizable=yes,alwaysRaised=no,width=600,height=575,align=top";
const char* const VIEW_WINDOW_FEATURES =
    "isRaised=yes,toolbar=no,scrollbars=yes,resizable=yes,alwaysRaised=no,width=500,height=80";
const char* const GROUP_WINDOW_FEATURES =
    "isRaised=yes,toolbar=no,scrollbars=yes,resizable=yes,alwaysRaised=no,width=620,height=300";
const char* const NEW_GROUP_WINDOW_FEATURES =
    "isRaised=yes,toolbar=no,scrollbars=yes,resizable=yes,alwaysRaised=no,width=280,height=80";

std::string popup_function(const std::string& name, const std::string& params, const char* features) {
  // A blocked window gives no window: the same page then opens here.
  return "function " + name + "(" + params + ") {\n  var w = window.open(file, target, \"" + features +
         "\");\n  if (!w) window.location.href = file;\n}\n";
}

std::string fit_popup_script() {
  // Only a window that a page opened can be resized; the page's own width
  // and height (plus the window's frame) within the screen.
  return "<script>\n"
         "window.addEventListener('load', function () {\n"
         "  if (!window.opener || !window.resizeTo) return;\n"
         "  var d = document.documentElement;\n"
         "  var w = Math.min(screen.availWidth, Math.max(d.scrollWidth, 320) + (window.outerWidth - window.innerWidth) + 24);\n"
         "  var h = Math.min(screen.availHeight, d.scrollHeight + (window.outerHeight - window.innerHeight) + 24);\n"
         "  if (w > window.outerWidth || h > window.outerHeight) window.resizeTo(Math.max(w, window.outerWidth), Math.max(h, window.outerHeight));\n"
         "});\n"
         "</script>\n";
}

std::string quoted_attr(const std::string& value) {
  // Built by appending: g++ 12 warns wrongly about a literal prepended to a
  // temporary string.
  std::string quoted = "\"";
  quoted += html_escape(value);
  quoted += '"';
  return quoted;
}

std::string page_heading(const std::string& subtitle) {
  // The logo leads to the home page of the site the programs are installed on.
  return "<header class=\"page-heading\"><a href=\"/\"><img src=" + quoted_attr(settings().QUENBY_LOGO) +
         " alt=\"Quenby home page\"></a><div><span class=\"brand\">Quenby 3.0J</span>"
         "<h1 class=\"subtitle\">" +
         html_escape(subtitle) + "</h1></div></header>\n";
}

std::string page_start(const std::string& title, const std::string& head_extra, const std::string& body_attributes) {
  return std::string(HTML_HEADER) + document_start(title, head_extra, body_attributes) + "<main>\n";
}

std::string page_end() { return page_footer() + "</main>\n" + document_end(); }

std::string page_footer() { return "<footer class=\"page-footer\">Quenby 3.0J Administration Center</footer>\n"; }

std::string field_id(const std::string& name) { return "f-" + name; }

std::string field_message(const std::string& name, const std::string& message) {
  if (message.empty()) return "";
  return "<span class=\"field-message\" id=" + quoted_attr(field_id(name) + "-message") + ">" + html_escape(message) +
         "</span>";
}

std::string text_input(const std::string& name, int size, const std::string& value, const std::string& extra,
                       const std::string& message, const char* type) {
  // Field names are words of the forms; the attributes are written as the
  // document's forms write them.
  std::string s = std::string("<input type=") + type + " name=" + name + " size=" + std::to_string(size) +
                  " value=" + quoted_attr(value) + " id=" + quoted_attr(field_id(name));
  std::string attributes = extra;
  if (!message.empty()) {
    // The message joins a description the field has already (one
    // aria-describedby, naming both).
    const std::string message_id = field_id(name) + "-message";
    const std::string described = "aria-describedby=\"";
    if (auto at = attributes.find(described); at != std::string::npos) {
      attributes.insert(at + described.size(), message_id + " ");
    } else {
      attributes += (attributes.empty() ? "" : " ") + described + message_id + "\"";
    }
    attributes += " aria-invalid=\"true\"";
  }
  if (!attributes.empty()) s += " " + attributes;
  return s + ">" + field_message(name, message);
}

std::string label_for(const std::string& name, const std::string& text_markup) {
  return "<label for=" + quoted_attr(field_id(name)) + ">" + text_markup + "</label>";
}

std::string change_notice_box() {
  const std::string notice = take_change_notice();
  if (notice.empty()) return "";
  return "<p class=\"notice\" role=\"status\">" + html_escape(notice) + "</p>\n";
}
