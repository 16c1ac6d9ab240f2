#include "admin.h"

#include <cstdio>

void display_all_groupings() { std::fputs(HTML_HEADER, stdout); }
void edit_group() { std::fputs(HTML_HEADER, stdout); }
void create_new_group() { std::fputs(HTML_HEADER, stdout); }
