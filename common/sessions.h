// sessions.h: the administrator's login sessions.
//
// A successful login (the administration center's, setup's, a code change)
// hands out a session token, and the cookie X10X and, in the cookieless
// mode, the VERIFY field of links and forms carry that token: never the
// code. A token is
//
//   <issued>.<renewed>.<id>.<tag>
//
// issued: the time of the login (seconds since 1970); renewed: the time of
// the request that last renewed it; id: 128 random bits from the kernel
// (32 hex digits); tag: the first 128 bits of HMAC-SHA-256 (32 hex digits)
// of "<issued>.<renewed>.<id>" under a key made from the installation's
// session key (session.key in the data directory, 256 random bits) and line
// 1 of verify.dat as stored. Nothing is stored per session: the data
// directory holds the key (session_key_file, data_files.h), and each
// request is judged afresh.
//
// A token counts while it was renewed within the idle time (session.dat,
// default two hours) and was issued at most 12 hours before; a request more
// than a minute after the last renewal gets a renewed token. Every session
// ends at once when the key changes (the Log out button writes a new one)
// or when line 1 of verify.dat changes (a new code, or the older form of
// the code rewritten hashed). The files are described in docs/data-files.md.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The longest a session lasts after its login, renewed or not.
constexpr long long SESSION_LIFETIME_SECONDS = 12 * 60 * 60;
// The idle time when session.dat sets none.
constexpr long long DEFAULT_SESSION_IDLE_SECONDS = 2 * 60 * 60;
// A token this old is renewed by the next request it authorises. Renewing
// every request would set a cookie in every answer; the idle time is
// counted from the renewal, so it may end up to this much early.
constexpr long long SESSION_RENEWAL_SECONDS = 60;
// A time of issue or renewal this far ahead of the clock still counts: the
// clocks of two front ends that share the data directory may differ.
constexpr long long SESSION_CLOCK_LEEWAY_SECONDS = 60;

// The idle time: line 1 of session.dat (session_setting_file), whole
// minutes from 1 to 720; the default for a missing file or any other line.
long long session_idle_seconds(const std::string& data_dir);

// True when `text` has the shape of a token (digits, digits, 32 and 32 hex
// digits, joined by "."): such a text is judged as a session, never as a
// typed code.
bool is_session_token(std::string_view text);

// A new session of the installation in `data_dir` whose line 1 of
// verify.dat is `code_line`, at `now`. The session key is made first when
// there is none. nullopt when there is no key and none could be written, or
// the kernel gives no randomness.
std::optional<std::string> start_session(const std::string& data_dir, std::string_view code_line, long long now);

enum class SessionState {
  current,  // counts; carry the same token on
  renewed,  // counts; carry the renewed token on
  ended,    // expired, ended by a new key or code, or not of this installation
};
struct SessionCheck {
  SessionState state = SessionState::ended;
  std::string token;  // the token to carry on; empty when ended
};
// The verdict on `token` at `now`, for the installation in `data_dir` whose
// line 1 of verify.dat is `code_line`.
SessionCheck check_session(const std::string& data_dir, std::string_view code_line, std::string_view token,
                           long long now);

// Ends every session of the installation: a new session key. True when the
// new key is in place; false leaves the old one (and every session).
bool end_all_sessions(const std::string& data_dir);
