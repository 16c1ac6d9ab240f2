// setup_settings.cpp: the wizard's own settings file and the initial
// secrets of an installation.
//
// The secrets (the first verification code and the two sample accounts'
// passwords) are never built into the program: the operator sets them in
// the settings file, or step 9 draws them at random. The file's format is in
// docs/setup.md.
#include "setup.h"

#include "page_frame.h"
#include "records.h"
#include "request.h"
#include "runtime.h"
#include "verification.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

SetupSettings setup_settings;
const char* const SETUP_SETTINGS_FILE = "setup.conf";

namespace {

// The longest values the readers of the written files take back: a code of
// 199 characters (its encoded form then fits a line of 298), a password
// line of 99.
constexpr std::size_t MAX_CODE = NAME_CAPACITY;
constexpr std::size_t MAX_PASSWORD = PASSWORD_CAPACITY;
constexpr std::size_t MAX_SETTING = SETTING_CAPACITY;
constexpr std::size_t MAX_REDIRECT = 199;  // line 5 of global.dat is read back with 199

std::string trimmed(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  std::size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// The wizard's images unless the settings file names them: images/setup/
// beside the program directory's URL, so /images/setup/ for programs under
// /cgi-bin/ and /banners/images/setup/ under /banners/cgi-bin/. A
// SCRIPT_NAME holding anything but plain path characters is not used: the
// value goes into pages and into the sample accounts' files.
std::string default_images() { return beside_program_directory("images/setup/"); }

// A URL setting given as a path of this site ("/banners/cgi-bin/"): the
// same path on the scheme, host and port the wizard was reached at, so that
// the address works from pages of other hosts too. A Host header holding
// anything but a host name, an address and a port leaves the path as it is.
std::string on_this_site(const std::string& url) {
  if (url.size() < 2 || url[0] != '/' || url[1] == '/' || url[1] == '\\') return url;
  const char* host = std::getenv("HTTP_HOST");
  if (!host || !*host || std::strlen(host) > 255) return url;
  static const char HOST[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-:[]";
  if (std::string_view(host).find_first_not_of(HOST) != std::string_view::npos) return url;
  return cut(request_origin() + url, MAX_SETTING);
}

}  // namespace

int load_setup_settings() {
  SetupSettings s;
  s.images = default_images();
  if (auto lines = read_lines(SETUP_SETTINGS_FILE)) {
    for (std::string line : *lines) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::string key_part = trimmed(line);
      if (key_part.empty() || key_part[0] == '#') continue;
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = trimmed(line.substr(0, eq));
      const std::string value = trimmed(line.substr(eq + 1));
      if (key == "verification_code") s.verification_code = cut(value, MAX_CODE);
      else if (key == "blank_password") s.blank_password = cut(value, MAX_PASSWORD);
      else if (key == "quenby_password") s.quenby_password = cut(value, MAX_PASSWORD);
      else if (key == "address_prefix") s.address_prefix = cut(value, MAX_SETTING);
      else if (key == "images" && !value.empty()) s.images = cut(value, MAX_SETTING);
      else if (key == "home_page" && !value.empty()) s.home_page = cut(value, MAX_SETTING);
      else if (key == "data_directory" && !value.empty()) s.data_directory = cut(value, MAX_SETTING - 1);
      else if (key == "programs_url") s.programs_url = on_this_site(cut(value, MAX_SETTING));
      else if (key == "logo_url") s.logo_url = on_this_site(cut(value, MAX_SETTING));
      else if (key == "graph_url") s.graph_url = on_this_site(cut(value, MAX_SETTING));
      else if (key == "redirect_path") s.redirect_path = cut(value, MAX_REDIRECT);
      else if (key == "banners_directory") s.banners_directory = cut(value, MAX_SETTING);
    }
  }
  if (s.images.back() != '/') s.images += '/';
  add_slash(s.data_directory);
  setup_settings = s;
  return 1;
}

std::string random_text(int length) {
  static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::string out;
  for (int i = 0; i < length; ++i) out += alphabet[random_below(sizeof alphabet - 1)];
  return out;
}

void choose_initial_secrets() {
  if (setup_settings.verification_code.empty()) setup_settings.verification_code = random_text(12);
  if (setup_settings.blank_password.empty()) setup_settings.blank_password = random_text(10);
  if (setup_settings.quenby_password.empty()) setup_settings.quenby_password = random_text(10);
}
