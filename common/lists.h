// lists.h: the list files (quenby.dat, quengrp.dat, the .grp rotation
// lists): one name per line, an account on k lines of a rotation list has
// weight k (docs/data-files.md).
//
// Every list is rewritten through replace_file_atomically or appended to
// under its lock (locked_files.h), so the ad server, which reads lists
// without a lock, never reads a short one.
#pragma once

#include "data_files.h"
#include "status.h"

#include <optional>
#include <string>
#include <string_view>

// The edits of a list's text (one entry per line) that its writers share:
// the list functions below and the account updater's whole-or-nothing
// changes. `entry` is one line without its line feed; a missing list
// (nullopt) holds nothing.
//
// True when a line of the list is `entry`.
bool list_holds(const std::optional<std::string>& list, const std::string& entry);
// The list with `entry` as one more line; a last line without its line feed
// gets one first, so that the entry never joins it.
std::string list_with(const std::optional<std::string>& list, const std::string& entry);
// The list without any line that is `entry` and without blank lines;
// nullopt when `entry` is not listed (the list then stays as it is).
std::optional<std::string> list_without(const std::optional<std::string>& list, const std::string& entry);
// The lines in byte order of the whole line (upper case before lower case,
// a name before every longer name it begins), equal lines in their order.
std::string list_sorted(std::string_view list);

// 1 when a line of the list file is the first line of `AD` (an empty entry
// is never listed), else 0; a missing file lists nothing.
int is_in_file(const std::string& AD, const std::string& filename);
// Appends the first line of `ITEM` to the list file (created when missing)
// unless a line is that entry already: the test and the append happen under
// one lock. A last line without its line feed gets one first, as list_with
// gives it. done when it was appended, unchanged when it was listed, else
// the failure.
Status add_to_file_once(const std::string& ITEM, const std::string& filename);
// Takes every line equal to the first line of `ITEM` out of the list file,
// and with them its blank lines, through replace_file_atomically. unchanged
// (and the file not even locked) when the entry is not listed; done, or the
// failure (the list then stays as it was).
Status remove_from_file(const std::string& ITEM, const std::string& filename);
// The group of a page path: the text from its second character (the first
// is taken to be the path's leading slash, whatever it is) to its first ".",
// every "/" in it turned into "_". "/sports/news.shtml" gives sports_news.
std::string page_path_group(std::string_view path);
// The file name of a group: page_path_group of a name that begins with "/"
// (cut to NAME_CAPACITY), any other name as it stands.
std::string get_group_file_name(const std::string& group_name);
// Takes the account out of defaultgp.grp and the list of every group of
// quengrp.dat. Every list is tried; done when it was taken out of one at
// least, unchanged when no list named it, else the first failure (that
// list still names it).
Status remove_from_all_rotations(const std::string& AD);
