#include "admin.h"

#include <cstdio>

long long total_admin_displays = 0;
long long total_admin_clicks = 0;

std::string program_url(const std::string& name) { return get_ABS_ADDRESS() + name + ".exe"; }

std::string verify_hidden() {
  if (cookie_auth) return "";
  return "<input type=hidden name=VERIFY value=\"" + html_escape(VERIFY) + "\">";
}

std::string verify_param(bool first) {
  if (cookie_auth) return "";
  return std::string(first ? "?" : "&") + "VERIFY=" + form_encode(VERIFY);
}
