#include "admin.h"

#include <cstdio>

void edit_info() { std::fputs(HTML_HEADER, stdout); }
void create_new_account() { std::fputs(HTML_HEADER, stdout); }
void display_one_banner() { std::fputs(HTML_HEADER, stdout); }
