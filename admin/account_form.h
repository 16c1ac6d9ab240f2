// account_form.h: the account editor and the new account form, shared by
// the administration center, which fills them from an account's files, and
// the account updater, which shows a refused post again as it was typed,
// with a message next to each field that it could not take.
#pragma once

#include "page_parts.h"

#include <map>
#include <string>
#include <vector>

// The values the form shows, each as the field holds it.
struct AccountFormValues {
  std::string name;  // the account (editor) or the typed USERNAME (new account)
  std::string password, url, alt, banner_url, banner_file, text_under;
  std::string border = "0";
  std::string target = "_top", width, height, img_tag, href_tag, max_displays, max_clicks;
  std::string display_cap;  // at most this many displays per visitor per day; empty: no cap
  CalendarDay start, end;
  bool in_default_pool = true;
  std::vector<std::string> notes;  // the text area's lines
};

// Messages by form field name (USERNAME, URL, MAXDIS, ..., "BEG" and "END"
// for the dates, BANNERFILE for the uploaded image).
using FieldMessages = std::map<std::string, std::string>;

// The complete answer of the account editor of an existing account, or of
// the new account form (`is_new`), with `messages` next to their fields and,
// when there are any, a box above the form that says nothing was saved.
std::string account_form_page(const AccountFormValues& values, bool is_new, const FieldMessages& messages);
