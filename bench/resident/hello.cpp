// hello.cpp: a trivial FastCGI responder on the programs' own responder
// loop (common/resident.h): the answer of bench_trivial for every request,
// and that same answer once as a CGI program when started as one. The
// resident counterpart of the trivial CGI in the load comparisons.
#include "resident.h"
#include "trivial_answer.h"

#include <string>
#include <unistd.h>

namespace {

const std::string ANSWER(TRIVIAL_ANSWER, sizeof TRIVIAL_ANSWER - 1);

}  // namespace

int main() {
  if (started_resident()) return serve_resident([](const ResidentRequest&) { return ANSWER; });
  return ::write(STDOUT_FILENO, ANSWER.data(), ANSWER.size()) == static_cast<ssize_t>(ANSWER.size()) ? 0 : 1;
}
