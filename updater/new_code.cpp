// new_code.cpp: the operator's way back in after the verification code is
// lost. Run on the server, as the web server's user, never as a web request:
//
//   runuser -u www-data -- new-verification-code /path/to/data/
//
// It reads the new code from standard input (one line, so that it shows in
// no process list and no shell history), refuses a code that the options
// page would refuse, and replaces line 1 of verify.dat with its hash under
// the file's lock, which ends every session. The address check (lines 2
// and 3) stays as it was; a missing verify.dat is created with the check
// off. A file that is there but cannot be read is left alone. It runs only
// as the data directory's owner. Its manual page is new-verification-code.8.
#include "code_hash.h"
#include "data_files.h"
#include "file_lines.h"
#include "locked_files.h"
#include "records.h"
#include "request.h"
#include "verification.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int fail(const std::string& message, int status) {
  std::cerr << "new-verification-code: " << message << "\n";
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // The CGI directory may hold this program by mistake: a request must never
  // be able to set the code.
  if (std::getenv("GATEWAY_INTERFACE") || std::getenv("REQUEST_METHOD")) {
    emit("Status: 403 Forbidden\nContent-type:  text/plain\n\nThis program is run on the server only.\n");
    return 2;
  }
  const char* const usage = "usage: new-verification-code DATA_DIRECTORY (the new code on standard input)";
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::cout << usage << "\n\n"
              << "Sets a new verification code of the administration center: reads it from standard\n"
                 "input (8 to 199 characters, one line) and stores its hash on line 1 of\n"
                 "DATA_DIRECTORY/verify.dat, keeping the file's address check; every session\n"
                 "ends. Run it as the owner\n"
                 "of the data directory, the web server's user:\n\n"
                 "  runuser -u www-data -- new-verification-code /var/lib/banner-rotation/\n\n"
                 "See new-verification-code(8).\n";
    return 0;
  }
  if (argc != 2) return fail(usage, 2);
  std::string data_dir = argv[1];
  add_slash(data_dir);
  const std::string file = verify_file(data_dir);
  // A verify.dat that another user (root) rewrote would belong to that
  // user: the programs could no longer read it, and nobody could log in.
  struct stat dir {};
  if (::stat(data_dir.c_str(), &dir) != 0) return fail(data_dir + " is not a data directory. The code was not changed.", 1);
  if (dir.st_uid != ::geteuid()) {
    return fail(data_dir + " belongs to the user with the id " + std::to_string(dir.st_uid) +
                    ": run this command as that user, the web server's (runuser -u www-data -- new-verification-code " +
                    data_dir + "). The code was not changed.",
                1);
  }

  std::string code;
  if (!std::getline(std::cin, code)) return fail("no code was given on standard input", 2);
  if (!code.empty() && code.back() == '\r') code.pop_back();
  if (auto refusal = new_code_refusal(code)) return fail(*refusal + " The code was not changed.", 1);

  const auto hashed = hash_code(code);
  if (!hashed) return fail("the code could not be hashed. The code was not changed.", 1);
  const Status r = replace_file_atomically(file, [&](const std::optional<std::string>& current) -> std::optional<std::string> {
    VerifyRecord record = parse_verify_record(current ? split_lines(*current) : std::vector<std::string>());
    // A file without an address check gets it off.
    if (record.lines < 2) record.address_check = "DISABLED";
    record.code = *hashed;
    return verify_record_text(record);
  });
  if (!r.changed()) return fail(file + " could not be written. The code was not changed.", 1);
  std::cout << "The verification code of " << file << " was changed.\n";
  return 0;
}
