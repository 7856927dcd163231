// What the harness asks of gtest, apart from harness.cpp, which the bench
// programs build without it.
#include <gtest/gtest.h>

#include "harness/harness.h"

namespace vorna::test {

bool currentTestFailed() { return ::testing::Test::HasFailure(); }

}  // namespace vorna::test
