/* header_floor.c: the least a CGI program can do: print the header line and
 * the blank line that ends the header block. */
#include <stdio.h>

int main(void) {
  fputs("Content-type:  text/html\n\n", stdout);
  return 0;
}
