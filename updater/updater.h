// updater.h: the account updater (morrel). Every form of the administration
// center that changes data posts here; change_info carries out exactly one
// change and returns a response code, which main turns into the answer.
//
// Every action takes the three fields read for every request and returns a
// response code. An action that prints its own answer (a Location line or a
// refusal) returns ANSWERED. A refusal happens before any file is touched,
// and every answer comes after the outcome of the change is known: a change
// that could not be made answers with a page saying what was not changed
// (changes.h), never with the answer of a success.
#pragma once

#include "pages.h"

#include <optional>
#include <string>
#include <vector>

// Response codes of change_info.
constexpr int BACK_TO_MAIN = 1;     // USERNAME empty: back to the main page
constexpr int ANSWERED = 8;         // the action printed its complete answer
constexpr int CLOSE_POPUP = 15;     // pop-up mode: close the pop-up
constexpr int RELOAD_GROUPINGS = 20;  // pop-up mode: reload the grouping page, close
constexpr int RELOAD_MAIN = 21;     // pop-up mode: reload the main page, close

int change_info(const std::string& USERNAME, const std::string& PASSWORD, const std::string& URL);

// Account actions (account_actions.cpp).
int save_account(const std::string& USERNAME, const std::string& PASSWORD, const std::string& URL);
int remove_account(const std::string& USERNAME, const std::string& PASSWORD, const std::string& URL);
int restore_account(const std::string& USERNAME, const std::string& PASSWORD, const std::string& URL);

// Group actions (group_actions.cpp).
int create_group(const std::string& USERNAME, const std::string& PASSWORD, const std::string& URL);
int relist_group(const std::string& USERNAME, const std::string& PASSWORD, const std::string& URL);
int remove_group(const std::string& USERNAME, const std::string& PASSWORD, const std::string& URL);
int remove_from_group(const std::string& USERNAME, const std::string& PASSWORD, const std::string& URL);
int add_to_group(const std::string& USERNAME, const std::string& PASSWORD, const std::string& URL);
int save_group_editor(const std::string& USERNAME, const std::string& PASSWORD, const std::string& URL);
int save_default_group_editor(const std::string& USERNAME, const std::string& PASSWORD, const std::string& URL);

// Option actions (option_actions.cpp).
int set_header(const std::string& USERNAME, const std::string& PASSWORD, const std::string& URL);
int set_java(const std::string& USERNAME, const std::string& PASSWORD, const std::string& URL);
int set_cookie_mode(const std::string& USERNAME, const std::string& PASSWORD, const std::string& URL);
int set_date_str(const std::string& USERNAME, const std::string& PASSWORD, const std::string& URL);
int set_verify(const std::string& USERNAME, const std::string& PASSWORD, const std::string& URL);
int set_ip_check(const std::string& USERNAME, const std::string& PASSWORD, const std::string& URL);
// The Log out button: a new session key ends every session; the answer
// clears the cookie and leads to the login.
int end_sessions(const std::string& USERNAME, const std::string& PASSWORD, const std::string& URL);
// Replaces the option file `file` of the data directory with `content` and
// answers with the main page, or with a page saying that `what` was not
// changed (the old file then stays). Returns ANSWERED.
int write_setting(const std::string& file, const std::string& content, const std::string& what);

// Signed addresses (signing_actions.cpp).
int set_signing(const std::string& USERNAME, const std::string& PASSWORD, const std::string& URL);
int set_new_signing_key(const std::string& USERNAME, const std::string& PASSWORD, const std::string& URL);
// The robot filter's switch (ROBOTS: "Enabled" or anything else), line 1 of
// robots.dat; the names stay as listed (the shipped ones when the file is
// missing).
int set_robot_filter(const std::string& USERNAME, const std::string& PASSWORD, const std::string& URL);

// Refusals shared by the actions (form_checks.cpp). Each prints a short
// error page and returns ANSWERED.
int refuse_account_name(const std::string& name);
int refuse_group_name(const std::string& group);
int refuse_line_break(const std::string& field);

// True when the value holds a line feed or a carriage return: written into a
// line of a data file it would shift every later line.
bool holds_line_break(const std::string& value);
// The group's rotation list (rotation_list_file of its get_group_file_name,
// data_files.h), or nullopt when that file name is not a plain name (empty
// included).
std::optional<std::string> group_file(const std::string& group);
// "month/day/yy" from the form's three date fields: the year field's third
// and fourth characters, as far as it has them.
std::string form_date(const std::string& month, const std::string& day, const std::string& year);
