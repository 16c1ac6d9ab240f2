#include "admin.h"

#include <cstdio>

void options_menu() { std::fputs(HTML_HEADER, stdout); }
