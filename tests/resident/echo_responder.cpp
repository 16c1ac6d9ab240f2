// echo_responder: a resident program for the tests of the responder loop
// and the pool: it answers every request with its CGI variables, its body
// and its process id, one per line. ECHO_FAIL=throw in a request makes the
// answer throw; started as a CGI program it answers that it is not resident.
#include "resident.h"

#include <stdexcept>
#include <string>
#include <unistd.h>

int main() {
  if (!started_resident()) {
    const std::string answer = "Content-type:  text/plain\n\nnot resident\n";
    return ::write(STDOUT_FILENO, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size()) ? 0 : 1;
  }
  return serve_resident([](const ResidentRequest& r) {
    std::string out = "Content-type:  text/plain\n\n";
    for (std::size_t at = 0; at < r.environment.size();) {
      const auto end = r.environment.find('\0', at);
      const std::string variable = r.environment.substr(at, end - at);
      if (variable == "ECHO_FAIL=throw") throw std::runtime_error("asked to fail");
      out += variable + "\n";
      at = end + 1;
    }
    out += "BODY=" + r.body + (r.body_cut ? " (cut)" : "") + "\n";
    out += "PID=" + std::to_string(::getpid()) + "\n";
    return out;
  });
}
