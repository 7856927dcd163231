// A server that ends again and again: each end is reported once (a warning
// box and a log line), nothing restarts it by itself, and the next "Open" (a
// second start of the program) starts it again.
#include <gtest/gtest.h>

#include "reliability_world.h"

namespace vorna::test {
namespace {

TEST(CrashLoop, EachEndIsReportedOnceAndOnlyTheNextOpenStartsTheServerAgain) {
  struct Crash {
    const char* code;    // as the stand-in's "exit" takes it
    const char* logged;  // the launcher's "server ended: %v" text
  };
  const Crash crashes[] = {{"3", "exit status 3"},
                           {"0", "<nil>"},
                           {"0xC0000005", "exit status 0xc0000005"},
                           {"70000", "exit status 0x11170"}};
  const std::string app = testAppName();
  stopAnyPrimary();
  installShellOpenRecorder();
  Install inst("Crash loop");
  const std::string runtime = inst.path("runtime");
  Proc primary;

  int round = 0;
  for (const Crash& c : crashes) {
    ++round;
    SCOPED_TRACE("round " + std::to_string(round));
    // Answers long enough for the launcher to see it up, then ends.
    inst.setServerScript("listen\ndelay 1500\nstderr crash " + std::to_string(round) + "\nexit " +
                         c.code + "\n");
    if (round == 1) {
      primary = inst.launch({"--background"});  // its startup task starts the server
      ASSERT_TRUE(primary);
    } else {
      ASSERT_EQ(runToEnd(inst.exe(), {}, {}, 30s), std::optional<DWORD>(0)) << "the Open request";
    }
    ASSERT_TRUE(waitUntil(
        [&] { return inst.logCount("server ended: " + std::string(c.logged)) >= 1; }, 30s))
        << "the end was not logged as " << c.logged;
    HWND box = waitMessageBox(primary.pid, 10s);
    ASSERT_TRUE(box) << "no warning box";
    const std::string text = boxText(box);
    EXPECT_EQ(
        text.rfind(app + " stopped unexpectedly.\n\ncrash " + std::to_string(round) + "\n\n", 0),
        0u)
        << text;

    // One report for one end, and no start that nobody asked for.
    Sleep(2000);
    EXPECT_EQ(messageBoxesOf(primary.pid).size(), 1u);
    EXPECT_EQ(inst.logCount("server ended: " + std::string(c.logged)), 1);
    int starts = 0, ends = 0;
    for (const auto& m : inst.logMessages()) {
      starts += m.rfind("server started pid ", 0) == 0;
      ends += m.rfind("server ended: ", 0) == 0;
    }
    EXPECT_EQ(starts, round);
    EXPECT_EQ(ends, round);
    EXPECT_TRUE(processesUnder(runtime).empty());
    EXPECT_FALSE(portOpen(testPort()));
    pressOk(box);
    EXPECT_TRUE(primary.running());
  }

  EXPECT_EQ(runToEnd(inst.exe(), {"--stop"}, {}, 30s), std::optional<DWORD>(0));
  ASSERT_TRUE(primary.waitExit(15s));
  EXPECT_EQ(primary.exitCode(), 0u);
}

}  // namespace
}  // namespace vorna::test
