#include "admin.h"

#include <cstdio>

void display_all_banners() { std::fputs(HTML_HEADER, stdout); }
