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

// The middle of a box: its text less the fixed head and foot; fails the
// test when the box does not have them.
std::string middleOf(const std::string& text, const std::string& head, const std::string& foot) {
  const bool framed = text.size() >= head.size() + foot.size() && text.rfind(head, 0) == 0 &&
                      text.compare(text.size() - foot.size(), foot.size(), foot) == 0;
  EXPECT_TRUE(framed) << text;
  return framed ? text.substr(head.size(), text.size() - head.size() - foot.size()) : std::string();
}

// A child that dies at its start, seen through both boxes: the middle each
// shows.
struct BothMiddles {
  std::string stopped;
  std::string notAnswering;
};

BothMiddles middlesOfBothBoxes(const Install& inst, const Proc& primary) {
  BothMiddles m;
  HWND warning = waitBoxBeginning(primary.pid, " stopped unexpectedly.", kWait + 10s);
  EXPECT_TRUE(warning) << "no box about the child's end";
  if (warning)
    m.stopped = middleOf(boxText(warning), testAppName() + " stopped unexpectedly.\n\n",
                         "\n\nUse \"Open " + testAppName() +
                             "\" in the tray menu to start it again. Your books are not affected. If "
                             "it keeps happening, send the file " +
                             inst.dataDir() + "\\server-errors.log to " + VORNA_TEST_SUPPORT + ".");
  HWND failed = waitBoxBeginning(primary.pid, " could not start.", kWait + 10s);
  EXPECT_TRUE(failed) << "no box after the wait";
  if (failed) {
    const std::string full = notAnswering("", inst);
    const std::string head = testAppName() + " could not start.\n\n";
    m.notAnswering = middleOf(boxText(failed), head, full.substr(head.size()));
  }
  return m;
}

// The launcher cannot open the error log for this child: both boxes say so
// in the system's words, where they showed nothing, or lines that an earlier
// start left in the file.
TEST_F(ServerWait, AnErrorLogThatCannotBeOpenedIsSaidInBothBoxes) {
  Install inst("Unopened log");
  makeDirs(inst.dataDir() + "\\server-errors.log");  // a folder where the file should be
  inst.setServerScript("stderr fatal: the books are locked\nexit 5\n");
  Proc primary = startPrimary(inst);  // its start asks for the server
  const BothMiddles m = middlesOfBothBoxes(inst, primary);
  const std::string said =
      "The error log could not be opened for this start: " + systemMessage(ERROR_ACCESS_DENIED);
  EXPECT_EQ(m.stopped, said);
  EXPECT_EQ(m.notAnswering, said);
  EXPECT_EQ(inst.logCount("cannot open " + inst.dataDir() + "\\server-errors.log: " +
                          systemMessage(ERROR_ACCESS_DENIED)),
            1);
  closeMessageBoxes(primary.pid);

  // The next start opens the log again: its own lines come back.
  removeTree(inst.dataDir() + "\\server-errors.log");
  askForServer(inst);
  const BothMiddles next = middlesOfBothBoxes(inst, primary);
  EXPECT_EQ(next.stopped, "fatal: the books are locked");
  EXPECT_EQ(next.notAnswering, "fatal: the books are locked");
  closeMessageBoxes(primary.pid);
}

// Another program holds [::1] at the port, and 127.0.0.1 is free: the
// launcher starts its server, which cannot listen and says so with the
// address. Both boxes put it first in words a user knows; the log keeps the
// address for support, and the tooltip says that the server stopped.
TEST_F(ServerWait, AnotherProgramOnIpv6LoopbackIsNamedInPlainWords) {
  Install inst("Other on v6");
  PortHolder other(testPort(), platform::Loopback::ipv6);
  ASSERT_TRUE(other.listening()) << "[::1] could not be had";
  ASSERT_FALSE(portOpen(testPort())) << "the holder of [::1] answers at 127.0.0.1 too";
  const std::string serverLine = "The books server stopped: cannot listen on [::1]:" + testPort() +
                                 ": another program already uses that port";
  inst.setServerScript("stderr " + serverLine + "\nexit 1\n");
  Proc primary = startPrimary(inst);  // its start asks for the server
  const BothMiddles m = middlesOfBothBoxes(inst, primary);
  const std::string words = "Another program on this computer already uses port " + testPort() +
                            ", which the books server needs (it answers at [::1]:" + testPort() +
                            "). Close that program or restart the computer.";
  EXPECT_EQ(m.stopped, words + "\n" + serverLine);
  EXPECT_EQ(m.notAnswering, words + "\n" + serverLine);
  EXPECT_EQ(inst.logCount("server ended: exit status 1"), 1);
  // Once for each box.
  EXPECT_EQ(inst.logCount("another program answers at [::1]:" + testPort()), 2);
  EXPECT_TRUE(waitTrayTip(testAppName() + " - stopped", 5s));
  closeMessageBoxes(primary.pid);
}

}  // namespace
}  // namespace vorna::test
