// The product's wait for a started server: 90 s before the failure is shown.
#include <gtest/gtest.h>

#include "server_boxes.h"
#include "server_fixture.h"

namespace vorna::test {
namespace {

// Runs a server that starts but never opens its port, and times the failure box from the child's
// start.
TEST(ServerWaitDefault, AServerThatNeverListensIsReportedAfterNinetySeconds) {
  stopAnyPrimary();
  installShellOpenRecorder();
  Install inst("Never");
  // With no "listen" step the port stays closed; the stderr line is the text the box must quote.
  inst.setServerScript("stderr waiting for something that never comes\n");
  Proc primary = startPrimary(inst);
  askForServer(inst);
  ASSERT_TRUE(waitUntil([&] { return !startedPids(inst).empty(); }, 15s, 20ms));
  const auto started = std::chrono::steady_clock::now();

  // The 100 s limit lies beyond the 95 s bound below, so a box at 97 s fails with its measured
  // time.
  HWND box = waitBoxBeginning(primary.pid, " could not start.", 100s);
  ASSERT_TRUE(box);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  EXPECT_GE(took, 89s) << took.count() << " ms";
  EXPECT_LE(took, 95s) << took.count() << " ms";
  EXPECT_EQ(boxText(box), notAnswering("waiting for something that never comes", inst));
  closeMessageBoxes(primary.pid);
  stopAnyPrimary();
}

}  // namespace
}  // namespace vorna::test
