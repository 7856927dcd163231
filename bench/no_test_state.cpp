// The bench programs use the Wine tests' harness without gtest: no test runs
// there, so none has failed.
#include "harness/harness.h"

namespace vorna::test {

bool currentTestFailed() { return false; }

}  // namespace vorna::test
