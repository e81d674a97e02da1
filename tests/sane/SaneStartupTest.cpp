// The start-up with SANE's test devices beside an emulated SCSI scanner.
#include "SaneTestBackend.h"
#include "tests/shell/StartupFixture.h"

#include <gtest/gtest.h>
