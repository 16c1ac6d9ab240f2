// page_parts.cpp: the pieces that the administration pages share: the
// pop-up window features, the script function that opens a pop-up, the
// heading block and the footer.
#include "admin.h"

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
  return "function " + name + "(" + params + ") {\n  window.open(file, target, \"" + features + "\");\n}\n";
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
  return "<table border=0 cellpadding=0 cellspacing=0><tr>"
         "<td><a href=\"/\"><img src=\"" +
         html_escape(settings().QUENBY_LOGO) +
         "\" border=0 alt=\"Quenby\"></a></td>"
         "<td width=10>&nbsp;</td>"
         "<td><font face=\"Arial,Helvetica\" size=5><b>Quenby 3.0J</b></font><br>"
         "<font face=\"Arial,Helvetica\" size=4>" +
         html_escape(subtitle) + "</font></td></tr></table>";
}

std::string page_start(const std::string& title, const std::string& head_extra) {
  return std::string(HTML_HEADER) + "<html><head><title>" + html_escape(title) + "</title>\n" + head_extra +
         "</head>\n<body bgcolor=FFFFFF>\n<center>\n";
}

std::string page_end() { return page_footer() + "</center>\n</body></html>\n"; }

std::string page_footer() {
  return "<p><font face=\"Arial,Helvetica\" size=1>Quenby 3.0J Administration Center</font></p>\n";
}
