// signing.h: signed, single-use banner addresses, an option of the
// installation (off unless signing.dat says "Enabled").
//
// With the option on, the ad server adds to the image and the click address
// of every banner it prints the time of issue, a random 64-bit nonce and a
// signature:
//
//   pictor.exe/17?AD=Shoes&ISSUED=1718000000&NONCE=1f2e3d4c5b6a7988&SIG=<32 hex digits>
//
// The signature is HMAC-SHA-256 under the installation's secret key
// (signing.key, 256 random bits) of the display number, the account name,
// the time of issue and the nonce, cut to its first 128 bits. The image
// program counts a display, and the click program a click, only for an
// address whose signature matches, whose time of issue lies within the
// window of its kind, and whose use was not recorded before; every other
// request gets the same answer and counts nothing.
//
// The display number (1 to 500) still names the display memory (the cookie
// AD<n> and shown_<n>.dsp); it is far too narrow to tell displays apart, so
// what makes a display single-use is the nonce signed beside it: the record
// of used addresses keeps the whole 128-bit signature, which differs
// between any two displays. With the option off, nothing here is read but
// signing.dat, and the markup and the counting are what they always were.
// The design, the windows and what the option cannot promise are in
// docs/endpoints.md; the files in docs/data-files.md.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The two uses of a signed address, each with its own window and record.
enum class AddressUse { display, click };

// How long after its time of issue an address still counts.
constexpr long long DISPLAY_WINDOW_SECONDS = 10 * 60;
constexpr long long CLICK_WINDOW_SECONDS = 24 * 60 * 60;
// A time of issue this far ahead of the clock still counts: the clocks of
// two front ends that share the data directory may differ by that much.
constexpr long long CLOCK_LEEWAY_SECONDS = 60;

// The option and the key are files of the data directory `dir`
// (signing.dat and signing.key, data_files.h); the signing and the verdict
// below use the data directory of settings().

// True when line 1 of signing.dat begins with "E" or "e" ("Enabled"); a
// missing file is the default, off.
bool signing_enabled(const std::string& dir);
// signing.dat's line for the switch.
std::string signing_option_text(bool on);

// The installation's key, 32 bytes, from signing.key (64 hex digits); nullopt
// when the file is missing, unreadable or holds no key.
std::optional<std::string> read_signing_key(const std::string& dir);
// The key, made first when there is none (a random key from the kernel,
// written with the permissions 0600; of two programs making it at once,
// both end up with the one that took the name). nullopt when there is none
// and none could be written.
std::optional<std::string> signing_key(const std::string& dir);
// Writes a new random key over the old one, so that no address signed
// before counts any more. True when the new key is in place; false leaves
// the old one.
bool make_new_signing_key(const std::string& dir);

// The signature of display `number` of `account`, issued at `issued` (seconds
// since 1970) with `nonce`, under `key`: 32 lower-case hex digits.
std::string address_signature(std::string_view key, int number, std::string_view account, long long issued,
                              std::string_view nonce);

// The fields the ad server appends to both addresses of display `number` of
// `account`, written for a double-quoted HTML attribute:
// "&amp;ISSUED=...&amp;NONCE=...&amp;SIG=...". "" with the option off (the
// markup is then exactly what it always was), and "" when no key can be
// had (reported on standard error: the addresses then count nothing).
std::string signed_address_fields(int number, const std::string& account);

// What a request's address is worth, for the image or the click program.
enum class AddressVerdict {
  countable,         // option off; or signed, matching, in its window, and now recorded as used
  unsigned_address,  // option on and the address carries no signature
  forged,            // the signature does not match (or there is no key)
  expired,           // outside its window
  used,              // counted before
  unrecorded,        // its use could not be recorded (reported on standard error)
};

// The verdict on the request's fields ISSUED, NONCE and SIG for display
// `number` of `account` at `now`; a countable signed address is recorded
// as used by this call, so that it is countable once. REQUIRES: `account`
// is a known account (a plain name).
AddressVerdict judge_address(AddressUse use, int number, const std::string& account, long long now);

// ---------------------------------------------------------------------------
// The record of used addresses (used_addresses.cpp; format in
// docs/data-files.md)
// ---------------------------------------------------------------------------

enum class FirstUse {
  first,       // not recorded before; recorded now
  again,       // recorded before
  unrecorded,  // could not be read or written: errno tells why
};
// Records the use of the address whose signature is `signature` (16 bytes),
// issued at `issued`, at `now`. A request that starts the record of a new
// stretch of issue times removes the records that have expired.
FirstUse record_address_use(AddressUse use, long long issued, std::string_view signature, long long now);
