#include "admin.h"

#include <cstdio>

int main() {
  get_query();
  load_global_variables();
  load_javascript();
  if (check_cookie() != 0) return 1;
  display_main_table();
  return 0;
}
