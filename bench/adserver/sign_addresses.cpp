// bench_sign_addresses: signed image addresses for the benchmark of signed
// addresses (bench/signing.sh), one per line, as the ad server would print
// them, with the data directory's key:
//
//   bench_sign_addresses DATA_DIR COUNT [PREFIX:]ACCOUNTS [FILL]
//
// prints COUNT lines "/<n> <tab> AD=<prefix><k>&ISSUED=...&NONCE=...&SIG=..."
// with a random display number n (1 to 500), a random account k (1 to
// ACCOUNTS; the prefix "acct" unless given, "open" for the accounts without
// limits) and a fresh nonce each, issued now (the clock of clock_shift.cpp).
// With FILL, first records FILL other addresses issued now as used, as a
// busy minute would have.
#include "account_limits.h"
#include "data_files.h"
#include "dates.h"
#include "lists.h"
#include "locked_files.h"
#include "logs.h"
#include "records.h"
#include "request.h"
#include "runtime.h"
#include "settings.h"
#include "summary.h"
#include "verification.h"
#include "signing.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s DATA_DIR COUNT [PREFIX:]ACCOUNTS [FILL]\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  add_slash(dir);
  {
    Settings s = settings();
    s.LOG_PATH = dir;
    use_settings(s);
  }
  const std::string accounts_arg = argv[3];
  const auto colon = accounts_arg.find(':');
  const std::string prefix = colon == std::string::npos ? "acct" : accounts_arg.substr(0, colon);
  const long count = std::atol(argv[2]), fill = argc > 4 ? std::atol(argv[4]) : 0;
  const long accounts = std::atol(accounts_arg.c_str() + (colon == std::string::npos ? 0 : colon + 1));
  const auto key = signing_key(dir);
  if (!key) {
    std::fprintf(stderr, "%s: no key in %s\n", argv[0], signing_key_file(dir).c_str());
    return 1;
  }
  std::mt19937_64 rng{std::random_device{}()};
  const long long issued = current_time();
  for (long i = 0; i < fill; ++i) {
    std::string signature(16, '\0');
    for (auto& c : signature) c = static_cast<char>(rng());
    if (record_address_use(AddressUse::display, issued, signature, issued) == FirstUse::unrecorded) {
      std::perror("recording a use");
      return 1;
    }
  }
  for (long i = 0; i < count; ++i) {
    const int number = static_cast<int>(rng() % 500) + 1;
    const std::string account = prefix + std::to_string(rng() % static_cast<unsigned long>(accounts) + 1);
    char nonce[17];
    std::snprintf(nonce, sizeof nonce, "%016llx", static_cast<unsigned long long>(rng()));
    std::printf("/%d\tAD=%s&ISSUED=%lld&NONCE=%s&SIG=%s\n", number, account.c_str(), issued, nonce,
                address_signature(*key, number, account, issued, nonce).c_str());
  }
  return 0;
}
