// limits.cpp: account limit monitoring (end date, display and click limits).
#include "common.h"

int monitor_displays(const std::string&) { return 0; }
int monitor_displays_old(const std::string&) { return 1; }
