// zepra.h: the ad server. It resolves the rotation group of the including
// page, picks one account of that group and prints the account's banner
// markup. It only reads the data directory: no lock, no write.
//
// A page view is a process start; everything here is shaped to add as few
// system calls to it as can be: the answer goes out with one write, the
// rotation list that group resolution finds is opened once and read with
// one read, and the time zone is read only when a date lies near today.
#pragma once

#include "settings.h"

#include <string>
#include <string_view>


// The group of a page path (page_group.cpp): from the second character up
// to the first ".", every "/" as "_", shortened at "_" from the right until
// its group file exists; "defaultgp" when none does or the name is 198
// characters or longer.
std::string group_of_page(std::string_view page);
// group_of_page of the first of PATH_INFO, DOCUMENT_URI and QUERY_STRING
// that is set; "defaultgp" when none is.
std::string get_group_name();
// Opens the rotation list of `group` and keeps it open for get_random_ad
// of the same group; false when it cannot be opened. Group resolution tests
// with this, so the list it finds is opened once.
bool open_group_list(const std::string& group);
// One page view's banner: the account picked and the number of the display.
struct AdPick {
  std::string account;
  int display_number = 1;  // 1 to DISPLAY_NUMBERS (data_files.h)
};
// Draws the display number and one eligible account of the group (of
// defaultgp.grp when the group has no file), or the error account.
AdPick get_random_ad(const std::string& group);
// The banner markup of the pick: its image and click addresses under the
// settings' ABS_ADDRESS, with the display number and (when signing is on)
// the signed fields. A blank account is shown as the error account.
std::string send_ad_html(const Settings& settings, const AdPick& pick);

// The lines of an account's record that its markup uses, cut as the markup
// cuts them; all empty when it has no record. The record read for the pick
// is not read again.
struct BannerFields {
  std::string width, height, text_under, border, target, image_attributes, link_attributes;
};
BannerFields banner_fields(const std::string& ad);
