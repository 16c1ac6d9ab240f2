/* trivial.c: a trivial static CGI for the server-side include comparison:
 * the answer of trivial_answer.h, from a statically linked C program that
 * reads nothing. */
#include "trivial_answer.h"

#include <unistd.h>

int main(void) {
  return write(STDOUT_FILENO, TRIVIAL_ANSWER, sizeof TRIVIAL_ANSWER - 1) == (ssize_t)(sizeof TRIVIAL_ANSWER - 1) ? 0 : 1;
}
