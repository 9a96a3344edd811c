// The checked rules' kernel routines for a test program without the bench.
#include "tests/base/rules_double.h"
