// A server whose port does not open within the launcher's wait (3 s in this
// build).
#include <gtest/gtest.h>

#include "harness/tray_driver.h"
#include "server_boxes.h"
#include "server_fixture.h"

namespace vorna::test {
namespace {

const auto kWait = std::chrono::seconds(VORNA_TEST_WAIT_SECONDS);

class ServerWait : public ::testing::Test {
 protected:
  void SetUp() override {
    stopAnyPrimary();
    installShellOpenRecorder();
  }
  void TearDown() override { stopAnyPrimary(); }
};

TEST_F(ServerWait, APortThatStaysClosedIsReportedAndTheChildKeepsRunning) {
  Install inst("Slow Ü");
  inst.setServerScript(
      "stderr (node:3) ExperimentalWarning: SQLite is an experimental feature\n"
      "stderr still opening the books\n"
      "await\nlisten\n");
  const auto started = std::chrono::steady_clock::now();
  Proc primary = startPrimary(inst);
  HWND box = waitBoxBeginning(primary.pid, " could not start.", kWait + 10s);
  ASSERT_TRUE(box) << "no box after the start's wait";
  EXPECT_GE(std::chrono::steady_clock::now() - started, kWait);
  EXPECT_EQ(boxText(box), notAnswering("still opening the books", inst));
  EXPECT_EQ(windowText(box), testAppName());

  // The child is left running.
  const auto pids = startedPids(inst);
  ASSERT_EQ(pids.size(), 1u);
  platform::UniqueHandle child = openForWait(pids[0]);
  EXPECT_FALSE(ended(child, 0ms));

  // A request while its port is still closed waits on its own, starts no
  // second child and tells the user too.
  const auto asked = std::chrono::steady_clock::now();
  askForServer(inst);
  EXPECT_TRUE(waitUntil([&] { return messageBoxesOf(primary.pid).size() >= 2; }, kWait + 15s))
      << "the request's own wait told nothing" << [&] {
           std::string all;
           for (const auto& m : inst.logMessages()) all += "\n  log: " + m;
           return all;
         }();
  EXPECT_GE(std::chrono::steady_clock::now() - asked, kWait);
  EXPECT_EQ(startedPids(inst).size(), 1u);
  closeMessageBoxes(primary.pid);

  // Once the child answers, the next request finds it.
  writeFile(inst.path("run.js.go"), "");
  ASSERT_TRUE(waitUntil([] { return portOpen(testPort()); }, 15s));
  askForServer(inst);
  Sleep(1000);
  EXPECT_EQ(startedPids(inst).size(), 1u);
  EXPECT_TRUE(messageBoxesOf(primary.pid).empty());
  for (const auto& m : inst.logMessages()) EXPECT_EQ(m.rfind("server ended", 0), std::string::npos);
}

TEST_F(ServerWait, AChildThatDiesDuringItsStartGivesBothBoxes) {
  Install inst("Dies");
  inst.setServerScript("stderr fatal: the books are locked\nexit 5\n");
  Proc primary = startPrimary(inst);
  const auto asked = std::chrono::steady_clock::now();
  askForServer(inst);
  // The wait is not cut short by the child's end: the warning comes first,
  // the failed start only when the wait has run out; both stay open.
  HWND warning = waitBoxBeginning(primary.pid, " stopped unexpectedly.", kWait + 10s);
  ASSERT_TRUE(warning);
  EXPECT_EQ(boxBeginning(primary.pid, " could not start."), nullptr);
  EXPECT_EQ(boxText(warning),
            testAppName() + " stopped unexpectedly.\n\nfatal: the books are locked\n\nUse \"Open " +
                testAppName() +
                "\" in the tray menu to start it again. Your books are not affected. If it keeps "
                "happening, send the file " +
                inst.dataDir() + "\\server-errors.log to " + VORNA_TEST_SUPPORT + ".");
  EXPECT_EQ(inst.logCount("server ended: exit status 5"), 1);

  HWND failed = waitBoxBeginning(primary.pid, " could not start.", kWait + 10s);
  ASSERT_TRUE(failed);
  EXPECT_GE(std::chrono::steady_clock::now() - asked, kWait);
  EXPECT_EQ(boxText(failed), notAnswering("fatal: the books are locked", inst));
  EXPECT_TRUE(IsWindowVisible(warning));
  // The failed wait leaves the tooltip as the child's end set it.
  EXPECT_TRUE(waitTrayTip(testAppName() + " - stopped", 5s));
  closeMessageBoxes(primary.pid);
}

}  // namespace
}  // namespace vorna::test
