/* trivial.c: a trivial static CGI for the server-side include comparison:
 * the header and a fixed banner fragment of the ad server's shape, from a
 * statically linked C program that reads nothing. */
#include <unistd.h>

int main(void) {
  static const char answer[] =
      "Content-type:  text/html\n\n"
      "\n<!-- GROUP=defaultgp-->\n"
      "<a href=\"/cgi-bin/redirect.exe/17?AD=acct250\" target=\"_top\"   >"
      "<img src=\"/cgi-bin/pictor.exe/17?AD=acct250\"   border=0  alt=\"Account 250\"  "
      "width=468 height=60 ></a>";
  return write(STDOUT_FILENO, answer, sizeof answer - 1) == (ssize_t)(sizeof answer - 1) ? 0 : 1;
}
