/* hello_libfcgi.c: the trivial FastCGI responder of hello.cpp on Debian's
 * libfcgi (libfcgi-dev, linked statically): the library's accept loop and
 * output streams, for the comparison that chose the responder loop. */
#include "trivial_answer.h"

#include <fcgiapp.h>
#include <unistd.h>

int main(void) {
  FCGX_Request request;
  if (FCGX_IsCGI()) {
    return write(STDOUT_FILENO, TRIVIAL_ANSWER, sizeof TRIVIAL_ANSWER - 1) == (ssize_t)(sizeof TRIVIAL_ANSWER - 1) ? 0 : 1;
  }
  if (FCGX_Init() != 0 || FCGX_InitRequest(&request, 0, 0) != 0) return 1;
  while (FCGX_Accept_r(&request) >= 0) {
    FCGX_PutStr(TRIVIAL_ANSWER, (int)(sizeof TRIVIAL_ANSWER - 1), request.out);
    FCGX_Finish_r(&request);
  }
  return 0;
}
