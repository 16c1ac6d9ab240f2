// hello.cpp: a trivial FastCGI responder on the programs' own responder
// loop (common/resident.h): the answer of bench_trivial for every request,
// and that same answer once as a CGI program when started as one. The
// resident counterpart of the trivial CGI in the load comparisons.
#include "resident.h"

#include <string>
#include <unistd.h>

namespace {

const std::string ANSWER =
    "Content-type:  text/html\n\n"
    "\n<!-- GROUP=defaultgp-->\n"
    "<a href=\"/cgi-bin/redirect.exe/17?AD=acct250\" target=\"_top\"   >"
    "<img src=\"/cgi-bin/pictor.exe/17?AD=acct250\"   border=0  alt=\"Account 250\"  "
    "width=468 height=60 ></a>";

}  // namespace

int main() {
  if (started_resident()) return serve_resident([](const ResidentRequest&) { return ANSWER; });
  return ::write(STDOUT_FILENO, ANSWER.data(), ANSWER.size()) == static_cast<ssize_t>(ANSWER.size()) ? 0 : 1;
}
