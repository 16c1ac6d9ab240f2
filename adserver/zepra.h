// zepra.h: the ad server. It resolves the rotation group of the including
// page, picks one account of that group and prints the account's banner
// markup. It only reads the data directory: no lock, no write.
#pragma once

#include <string>

// The number of this display, 1 to 500, drawn once per run by
// get_random_ad; the image and the click address of the display carry it.
extern int random_unique_identifier;

// The group of the including page from PATH_INFO, DOCUMENT_URI or
// QUERY_STRING, shortened at "_" until its group file exists; "defaultgp"
// when none does.
std::string get_group_name();
// One eligible account of the group (of defaultgp.grp when the group has
// no file), or "blank".
std::string get_random_ad(const std::string& group);
// Prints the banner markup of `ad`; a blank `ad` is first
// replaced by a selection from `group`. Returns 0.
int send_ad_html(std::string ad, const std::string& group);
