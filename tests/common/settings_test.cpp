#include <gtest/gtest.h>
#include "common.h"
