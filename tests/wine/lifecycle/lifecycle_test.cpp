// The launcher's roles: primary, secondary, one-shot --stop and --backup, the
// signals between launchers, and exit code 0 in every mode.
#include <gtest/gtest.h>

#include "harness/harness.h"
#include "platform/text.h"

namespace vorna::test {
namespace {

using platform::toWide;
using platform::UniqueHandle;

const std::string kStarted = "launcher " + testVersion() + " started ";

// The log without the server supervisor's own lines, whose place among the
// others depends on when the server child starts and ends.
std::vector<std::string> withoutServerLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.size() < 20 || l.compare(20, 7, "server ") != 0) out.push_back(l);
  return out;
}

class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override { stopAnyPrimary(); }
  void TearDown() override { stopAnyPrimary(); }

  // Starts a primary and waits until it has logged its start and its signal
  // watcher is about to wait.
  Proc startPrimary(const std::vector<std::string>& args = {}) {
    Proc p = inst.launch(args);
    EXPECT_TRUE(p);
    EXPECT_TRUE(inst.waitLog(kStarted, 10s, true)) << "no start line";
    EXPECT_TRUE(waitUntil([] { return mutexExists(launcherObjName("running")); }, 5s));
    return p;
  }

  // Starts a primary that cannot write its log: waits for its mutex only.
  Proc startPrimary_NoLog() {
    Proc p = inst.launch();
    EXPECT_TRUE(p);
    EXPECT_TRUE(waitUntil([] { return mutexExists(launcherObjName("running")); }, 10s));
    return p;
  }

  // Runs `--stop` from a second process and checks that both end with code 0.
  void stopWith(const std::string& stopSwitch, Proc& primary) {
    auto code = runToEnd(inst.exe(), {stopSwitch}, {}, 20s);
    ASSERT_TRUE(code.has_value()) << "--stop did not end";
    EXPECT_EQ(*code, 0u);
    ASSERT_TRUE(primary.waitExit(15s)) << "the primary did not end";
    EXPECT_EQ(primary.exitCode(), 0u);
  }

  Install inst;
};

TEST_F(Lifecycle, PrimaryLogsItsStartAndAStopFromAnotherProcessEndsIt) {
  Proc primary = startPrimary();
  EXPECT_TRUE(eventExists(launcherObjName("quit")));
  EXPECT_TRUE(eventExists(launcherObjName("open")));
  EXPECT_TRUE(eventExists("Local\\VORNAAccounting-quit-" + testPort())) << "default display name";
  EXPECT_TRUE(mutexExists("Local\\VORNAAccounting-running-" + testPort()));

  stopWith("--stop", primary);
  const auto lines = withoutServerLines(inst.logLines());
  ASSERT_EQ(lines.size(), 3u);
  // YYYY-MM-DD HH:MM:SS, then the message.
  for (const auto& l : lines) {
    ASSERT_GE(l.size(), 20u);
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u, 12u, 14u, 15u, 17u, 18u})
      EXPECT_TRUE(isdigit(static_cast<unsigned char>(l[i]))) << l;
    EXPECT_EQ(l[4], '-');
    EXPECT_EQ(l[7], '-');
    EXPECT_EQ(l[10], ' ');
    EXPECT_EQ(l[13], ':');
    EXPECT_EQ(l[16], ':');
    EXPECT_EQ(l[19], ' ');
  }
  EXPECT_EQ(lines[0].substr(20), "launcher 10.98 started ()");
  EXPECT_EQ(lines[1].substr(20), "quit requested by another program");
  EXPECT_EQ(lines[2].substr(20), "launcher stopped");
  const auto raw = readFile(inst.dataDir() + "\\launcher.log");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->find('\r'), std::string::npos) << "lines end with a bare line feed";
  EXPECT_FALSE(mutexExists(launcherObjName("running"))) << "the mutex goes with the primary";
}

TEST_F(Lifecycle, SwitchesCountInAnyCaseAndOnlyAsTheFirstArgument) {
  struct Case {
    std::vector<std::string> args;
    std::string logged;  // the start line's argument
  };
  const Case cases[] = {
      {{"--BACKGROUND"}, "--background"},
      {{"--Background", "--stop"}, "--background"},
      {{"x", "--stop"}, "x"},       // --stop as the second argument is ignored
      {{"--stopnow"}, "--stopnow"},  // not a switch
      {{"ÉCOLE"}, "école"},          // lower-cased beyond ASCII
  };
  for (const auto& c : cases) {
    Install one;
    Proc p = one.launch(c.args);
    ASSERT_TRUE(one.waitLog(kStarted + "(" + c.logged + ")", 10s)) << c.logged;
    auto code = runToEnd(one.exe(), {"--STOP"}, {}, 20s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0u);
    ASSERT_TRUE(p.waitExit(15s)) << c.logged;
    EXPECT_EQ(p.exitCode(), 0u);
    EXPECT_TRUE(one.waitLog("launcher stopped", 1s)) << c.logged;
  }
}

TEST_F(Lifecycle, ALineBreakInTheArgumentCannotForgeALogLine) {
  // Whoever starts the launcher can give it any argument: here one that would
  // read as a line of its own, with a time stamp.
  Proc p = inst.launch({"x\n2026-01-31 14:05:09 launcher stopped\r\tY"});
  ASSERT_TRUE(p);
  ASSERT_TRUE(inst.waitLog(kStarted, 10s, true)) << "no start line";
  stopWith("--stop", p);
  const auto lines = withoutServerLines(inst.logLines());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(20),
            kStarted + "(x\\x0a2026-01-31 14:05:09 launcher stopped\\x0d\\x09y)");
  EXPECT_EQ(lines[1].substr(20), "quit requested by another program");
  EXPECT_EQ(lines[2].substr(20), "launcher stopped");
}

TEST_F(Lifecycle, SecondStartSignalsOpenUnlessInTheBackground) {
  // This test plays the primary: it holds the mutex and the "open" event.
  UniqueHandle running(CreateMutexW(nullptr, FALSE, toWide(launcherObjName("running")).c_str()));
  UniqueHandle open(CreateEventW(nullptr, FALSE, FALSE, toWide(launcherObjName("open")).c_str()));
  ASSERT_TRUE(running && open);

  auto code = runToEnd(inst.exe(), {"--background"}, {}, 10s);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0u);
  EXPECT_EQ(WaitForSingleObject(open.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "a --background second start sets nothing";

  for (const auto& args : {std::vector<std::string>{}, {"some-file.txt"}, {"--BACKUPS"}}) {
    code = runToEnd(inst.exe(), args, {}, 10s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0u);
    EXPECT_EQ(WaitForSingleObject(open.get(), 0), WAIT_OBJECT_0) << "\"open\" was not set";
  }
  EXPECT_TRUE(inst.logLines().empty()) << "a secondary launcher writes no log line";
}

TEST_F(Lifecycle, QuitSentBeforeThePrimaryWaitsIsStillAnswered) {
  UniqueHandle quit(CreateEventW(nullptr, FALSE, FALSE, toWide(launcherObjName("quit")).c_str()));
  ASSERT_TRUE(quit);
  SetEvent(quit.get());
  Proc primary = inst.launch();
  ASSERT_TRUE(primary.waitExit(20s));
  EXPECT_EQ(primary.exitCode(), 0u);
  const auto m = withoutServerLines(inst.logLines());
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].substr(20), "launcher 10.98 started ()");
  EXPECT_EQ(m[1].substr(20), "quit requested by another program");
  EXPECT_EQ(m[2].substr(20), "launcher stopped");
}

// The server stand-in's starts that the launcher logged so far.
int serverStarts(const Install& inst) {
  int n = 0;
  for (const auto& m : inst.logMessages()) n += m.rfind("server started pid ", 0) == 0;
  return n;
}

// "quit" and "open" set one right after the other on a running primary, in
// both orders and many rounds. Quit first: the quit wins and the "open" is
// never answered, so no window opens and no server starts while the launcher
// quits. Open first: it may be answered, once; either way the launcher ends
// cleanly and no process of its server outlives it.
TEST_F(Lifecycle, QuitAndOpenSetTogetherOnARunningPrimary) {
  installShellOpenRecorder();
  UniqueHandle quit(CreateEventW(nullptr, FALSE, FALSE, toWide(launcherObjName("quit")).c_str()));
  UniqueHandle open(CreateEventW(nullptr, FALSE, FALSE, toWide(launcherObjName("open")).c_str()));
  ASSERT_TRUE(quit && open);
  for (const bool quitFirst : {true, false}) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(std::string(quitFirst ? "quit, then open" : "open, then quit") + ", round " +
                   std::to_string(round));
      const int startsBefore = serverStarts(inst);
      const int quitsBefore = inst.logCount("quit requested by another program");
      const std::size_t opensBefore = shellOpened().size();
      Proc primary = inst.launch({"--background"});
      ASSERT_TRUE(primary);
      // The port opens after the startup task has asked for the server, by
      // when the signals are watched.
      ASSERT_TRUE(waitUntil([] { return portOpen(testPort()); }, 20s, 10ms));
      if (quitFirst) {
        SetEvent(quit.get());
        SetEvent(open.get());
      } else {
        SetEvent(open.get());
        SetEvent(quit.get());
      }
      ASSERT_TRUE(primary.waitExit(20s)) << "the primary did not end";
      EXPECT_EQ(primary.exitCode(), 0u);
      EXPECT_TRUE(waitUntil([&] { return processesUnder(inst.path("runtime")).empty(); }, 2s))
          << "a server process outlived the launcher";
      EXPECT_EQ(inst.logCount("quit requested by another program"), quitsBefore + 1);
      const auto lines = withoutServerLines(inst.logLines());
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back().substr(20), "launcher stopped");
      if (quitFirst) {
        EXPECT_EQ(serverStarts(inst), startsBefore + 1) << "a server was started while quitting";
        // A window asked for just before the end would have reached the
        // shell's recorder by now.
        Sleep(300);
        EXPECT_EQ(shellOpened().size(), opensBefore) << "the \"open\" was answered";
      } else {
        Sleep(300);
        EXPECT_LE(shellOpened().size(), opensBefore + 1) << "one \"open\" opened two windows";
      }
      // Neither signal may be left for the next round's primary.
      ResetEvent(quit.get());
      ResetEvent(open.get());
    }
  }
}

// A --stop while no primary runs sets nothing, even when another launcher
// (here a --backup with its box open) keeps the named events alive: the
// next start becomes the primary and stays.
TEST_F(Lifecycle, AStopWithoutAPrimaryLeavesNothingForTheNextStart) {
  Proc backup = inst.launch({"--backup"});
  ASSERT_TRUE(backup);
  ASSERT_TRUE(waitMessageBox(backup.pid, 10s)) << "no box from the --backup";
  auto code = runToEnd(inst.exe(), {"--stop"}, {}, 20s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0u);

  Proc primary = startPrimary({"--background"});
  EXPECT_FALSE(primary.waitExit(3s)) << "the primary ended on the stray --stop";
  if (primary.running()) stopWith("--stop", primary);
  EXPECT_EQ(inst.logCount("quit requested by another program"), 1)
      << "only the last --stop reached a primary";
  EXPECT_EQ(closeMessageBoxes(backup.pid), 1);
  EXPECT_TRUE(backup.waitExit(10s));
}

TEST_F(Lifecycle, StopWithoutPrimaryEndsAtOnceAndLogsNothing) {
  const auto t0 = std::chrono::steady_clock::now();
  auto code = runToEnd(inst.exe(), {"--stop"}, {}, 20s);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s) << "the port is closed: one probe";
  EXPECT_TRUE(inst.logLines().empty());
  EXPECT_FALSE(mutexExists(launcherObjName("running")));
}

TEST_F(Lifecycle, StopWaitsForThePortToCloseAtMostFifteenSeconds) {
  // Another program holds the port and never lets go.
  PortHolder holder(testPort());
  ASSERT_TRUE(holder.listening());
  const auto t0 = std::chrono::steady_clock::now();
  auto code = runToEnd(inst.exe(), {"--stop"}, {}, 30s);
  const auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0u);
  EXPECT_GE(took, 14500ms);
  EXPECT_LE(took, 18s);
}

TEST_F(Lifecycle, BackupIsOneShotAndTakesNoMutex) {
  // Without books the backup only tells the user; the process then ends.
  Proc p = inst.launch({"--Backup"});
  ASSERT_TRUE(p);
  HWND box = waitMessageBox(p.pid, 10s);
  ASSERT_TRUE(box);
  EXPECT_EQ(boxText(box), "No books found in " + inst.dataDir() + ". Nothing to back up.");
  EXPECT_EQ(windowText(box), testAppName());
  EXPECT_FALSE(mutexExists(launcherObjName("running")));
  pressOk(box);
  ASSERT_TRUE(p.waitExit(10s));
  EXPECT_EQ(p.exitCode(), 0u);
  EXPECT_TRUE(inst.logLines().empty());
}

TEST_F(Lifecycle, StartingAgainWithTheDataFolderInPlaceChangesNothingOnDisk) {
  Proc primary = startPrimary();
  stopWith("--stop", primary);
  const auto before = inst.logLines();
  Proc again = startPrimary();
  stopWith("--stop", again);
  const auto after = inst.logLines();
  ASSERT_GT(after.size(), before.size()) << "the log is only appended to";
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]);
}

TEST_F(Lifecycle, WithoutAWritableDataFolderNoLineIsWrittenAndAllElseWorks) {
  // A file named "data" stands where the folder should be.
  ASSERT_TRUE(writeFile(inst.dataDir(), "not a folder"));
  Proc primary = startPrimary_NoLog();
  stopWith("--stop", primary);
  EXPECT_EQ(readFile(inst.dataDir()), std::optional<std::string>("not a folder"));
}

TEST_F(Lifecycle, ALogLockedByAnotherProgramDropsLinesWithoutAWord) {
  makeDirs(inst.dataDir());
  ASSERT_TRUE(writeFile(inst.dataDir() + "\\launcher.log", "old line\n"));
  {
    // Open for reading only, sharing reading: nobody may write meanwhile.
    platform::UniqueFile lock(CreateFileW(toWide(inst.dataDir() + "\\launcher.log").c_str(),
                                          GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(lock);
    Proc primary = startPrimary_NoLog();
    stopWith("--stop", primary);
  }
  EXPECT_EQ(readFile(inst.dataDir() + "\\launcher.log"), std::optional<std::string>("old line\n"));
}

TEST_F(Lifecycle, QuittingWhileAMessageBoxIsOpenEndsTheProcessCleanly) {
  // Without its runtime the server cannot start: a task shows a box and waits.
  inst.removeRuntime();
  Proc primary = startPrimary();
  HWND box = waitMessageBox(primary.pid, 15s);
  ASSERT_TRUE(box) << "no box for the missing runtime";
  stopWith("--stop", primary);
  EXPECT_FALSE(IsWindow(box)) << "the box ends with the process";
  EXPECT_TRUE(inst.waitLog("launcher stopped", 1s));
}

TEST_F(Lifecycle, ALauncherKilledFromOutsideLeavesTheNextOneFreeToBePrimary) {
  Proc first = startPrimary();
  first.kill();
  EXPECT_FALSE(mutexExists(launcherObjName("running")));
  Proc second = startPrimary();
  stopWith("--stop", second);
}

}  // namespace
}  // namespace vorna::test
