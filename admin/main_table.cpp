#include "admin.h"

#include <cstdio>

void display_main_table() { std::fputs(HTML_HEADER, stdout); }
