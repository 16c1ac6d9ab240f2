/* hello_libfcgi.c: the trivial FastCGI responder of hello.cpp on Debian's
 * libfcgi (libfcgi-dev, linked statically): the library's accept loop and
 * output streams, for the comparison that chose the responder loop. */
#include <fcgiapp.h>
#include <string.h>
#include <unistd.h>

static const char answer[] =
    "Content-type:  text/html\n\n"
    "\n<!-- GROUP=defaultgp-->\n"
    "<a href=\"/cgi-bin/redirect.exe/17?AD=acct250\" target=\"_top\"   >"
    "<img src=\"/cgi-bin/pictor.exe/17?AD=acct250\"   border=0  alt=\"Account 250\"  "
    "width=468 height=60 ></a>";

int main(void) {
  FCGX_Request request;
  if (FCGX_IsCGI()) return write(STDOUT_FILENO, answer, sizeof answer - 1) == (ssize_t)(sizeof answer - 1) ? 0 : 1;
  if (FCGX_Init() != 0 || FCGX_InitRequest(&request, 0, 0) != 0) return 1;
  while (FCGX_Accept_r(&request) >= 0) {
    FCGX_PutStr(answer, (int)(sizeof answer - 1), request.out);
    FCGX_Finish_r(&request);
  }
  return 0;
}
