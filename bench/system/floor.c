/* floor.c: the least a CGI answer can cost: a statically linked C program
 * that prints the ad server's header line and the blank line that ends the
 * header block, and exits. Every program's wall time is compared to it. */
#include <unistd.h>

int main(void) {
  static const char header[] = "Content-type:  text/html\n\n";
  return write(STDOUT_FILENO, header, sizeof header - 1) == (ssize_t)(sizeof header - 1) ? 0 : 1;
}
