#include "tests/platform/testbundle/SampleHelper.h"
