// banner_gallery.cpp: every listed account's banner, one below the other,
// and last the error account's, all through the preview addresses that the
// image and click endpoints do not count.
#include <cstdio>
#include <string>

#include "admin.h"

#include "data_files.h"

namespace {

// The gallery's entry for one account: its name over its preview. Kept
// inside this file: the ad server's public markup shares the name.
void send_ad_html(const std::string& AD) {
  emit("\n<h2><b>" + html_escape(AD) + "</b></h2>");
  send_ad_html_one(AD);
}

}  // namespace

void display_all_banners() {
  emit(page_start("Administrative Center", "") +
       "<div class=\"gallery\" id=\"top\">\n<h1>Administrative Center</h1>\n<p><i>ACTIVE ACCOUNT BANNERS</i></p>\n<hr>\n"
       "<form method=post action=\"" +
       html_escape(program_url("halvik")) + "\"><input type=hidden name=ACTION value=\"accounts\">" +
       verify_hidden() + "<input type=submit value=\"RETURN\"></form>\n");

  auto accounts = read_lines(account_list_file(data_directory()));
  if (!accounts) {
    emit("<p>There are currently no banners advertisers in the database.</p>\n");
  } else {
    // The list ends at its first blank line.
    for (auto name : *accounts) {
      if (is_blank(name)) break;
      send_ad_html(cut_to(name, NAME_CAPACITY));
    }
  }
  send_ad_html("blank");

  emit("</div>\n" + page_end());
}
