// The program window, seen from outside: browser stand-ins (recorders named
// msedge.exe and chrome.exe) under program folders that the test gives the
// launcher through its environment record how they were started, and the
// shell's "open" for web addresses goes to a recorder too.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "harness/tray_driver.h"
#include "platform/handle.h"
#include "platform/text.h"

namespace vorna::test {
namespace {

const std::string kEdge = "Microsoft\\Edge\\Application\\msedge.exe";
const std::string kChrome = "Google\\Chrome\\Application\\chrome.exe";

// The command line a browser at `path` must receive: the path, quoted when it
// holds a blank, and exactly the two switches.
std::string browserCommandLine(const std::string& path) {
  const std::string program =
      path.find(' ') == std::string::npos ? path : "\"" + path + "\"";
  return program + " --app=" + testUrl() + " --no-first-run";
}

// The values the launcher is given for its three program folders; none
// leaves the variable unset.
struct Bases {
  std::optional<std::string> x86, programFiles, localAppData;
};

EnvChanges envFor(const Bases& b) {
  // Wine resets a 64-bit program's ProgramFiles from ProgramW6432.
  return {{"ProgramFiles(x86)", b.x86},
          {"ProgramFiles", b.programFiles},
          {"ProgramW6432", b.programFiles},
          {"LOCALAPPDATA", b.localAppData}};
}

class Window : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { installShellOpenRecorder(); }

  void SetUp() override {
    stopAnyPrimary();
    server.emplace(testPort());
    ASSERT_TRUE(server->listening()) << "the test holds the server's port, so the server answers";
    shellBefore = shellOpened().size();
  }
  void TearDown() override {
    stopPrimary();
    removeTree(plainRoot);
  }

  // Ends the primary. The port is let go first: a quitting launcher waits
  // for the server's port to close.
  void stopPrimary() {
    server.reset();
    stopAnyPrimary();
  }

  // The program folders given to the launcher: inside the installation, so
  // their paths hold blanks (plainRoot, below, holds none).
  std::string x86() const { return inst.path("Program Files (x86)"); }
  std::string programFiles() const { return inst.path("Program Files"); }
  std::string localAppData() const { return inst.path("Local App Data"); }
  Bases allBases() const { return {x86(), programFiles(), localAppData()}; }

  // Puts a browser stand-in at base\rel and returns its path.
  std::string placeBrowser(const std::string& base, const std::string& rel) {
    const std::string path = base + "\\" + rel;
    makeDirs(path.substr(0, path.find_last_of('\\')));
    EXPECT_TRUE(copyFile(standinsDir() + "\\recorder.exe", path)) << path;
    return path;
  }

  static std::vector<std::string> startsOf(const std::string& browser) {
    auto text = readFile(browser + ".log");
    return text ? splitLines(*text) : std::vector<std::string>{};
  }
  std::string launcherLog() const {
    std::string all;
    for (const auto& l : inst.logLines()) all += l + "\n";
    return all;
  }
  std::size_t shellOpens() const { return shellOpened().size() - shellBefore; }

  // A primary started in the background opens no window by itself, so every
  // window the test sees was asked for by the test.
  Proc startPrimary(const Bases& bases, const std::vector<std::string>& args = {"--background"}) {
    Proc p = inst.launch(args, envFor(bases));
    EXPECT_TRUE(p);
    EXPECT_TRUE(waitUntil([] { return mutexExists(launcherObjName("running")); }, 10s))
        << "the primary did not take its place";
    return p;
  }

  // A second start without a switch: it signals the primary and ends with 0.
  void requestWindow(const std::vector<std::string>& args = {}) {
    auto code = runToEnd(inst.exe(), args, {}, 20s);
    ASSERT_TRUE(code.has_value()) << "the second launcher did not end";
    EXPECT_EQ(*code, 0u);
  }

  // Waits until the browser has been started `n` times in all, then gives the
  // launcher a moment to show that no further start (or shell call) follows.
  void expectBrowserStarts(const std::string& browser, std::size_t n) {
    EXPECT_TRUE(waitUntil([&] { return startsOf(browser).size() >= n; }, 10s))
        << browser << " was not started; launcher log:\n" << launcherLog();
    Sleep(500);
    EXPECT_EQ(startsOf(browser).size(), n) << browser;
  }
  void expectShellOpens(std::size_t n) {
    EXPECT_TRUE(waitUntil([&] { return shellOpens() >= n; }, 10s))
        << "the shell was not asked; launcher log:\n" << launcherLog();
    Sleep(500);
    EXPECT_EQ(shellOpens(), n);
    for (const auto& a : shellOpened()) EXPECT_EQ(a, testUrl());
  }

  Install inst;
  std::optional<PortHolder> server;  // the "server": something answers on the port
  std::string plainRoot = tempRoot() + "\\plain-" + std::to_string(GetCurrentProcessId());
  std::size_t shellBefore = 0;
};

// One primary whose program folders change between requests: each request
// searches again, and the first candidate that exists wins, Edge before
// Chrome, 32-bit folder before 64-bit before per-user.
TEST_F(Window, TheFirstCandidateThatExistsIsStartedWithTheTwoSwitches) {
  struct Layout {
    const char* name;
    std::vector<std::pair<std::string, std::string>> browsers;  // base, relative path
    std::size_t winner;                                        // index into browsers
  };
  const Layout layouts[] = {
      {"Edge in the 32-bit folder beats Chrome in the 64-bit one",
       {{programFiles(), kChrome}, {x86(), kEdge}}, 1},
      {"Edge: the 64-bit folder before the per-user one, both before any Chrome",
       {{x86(), kChrome}, {localAppData(), kEdge}, {programFiles(), kEdge}}, 2},
      {"a per-user Edge beats Chrome in the 32-bit folder (browser loop outside)",
       {{x86(), kChrome}, {localAppData(), kEdge}}, 1},
      {"Chrome: the 32-bit folder first",
       {{localAppData(), kChrome}, {programFiles(), kChrome}, {x86(), kChrome}}, 2},
      {"Chrome: the 64-bit folder before the per-user one",
       {{localAppData(), kChrome}, {programFiles(), kChrome}}, 1},
      {"a per-user Chrome alone is candidate 6", {{localAppData(), kChrome}}, 0},
  };
  Proc primary = startPrimary(allBases());
  ASSERT_TRUE(primary);

  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    // A stand-in of the last layout may still be ending (under load it can
    // take longer than the pause after its start), and a running program's
    // file stays: it would win this layout's search.
    for (const auto& base : {x86(), programFiles(), localAppData()})
      ASSERT_TRUE(waitUntil([&] { removeTree(base); return !fileExists(base); }, 10s))
          << base << " could not be removed";
    std::vector<std::string> placed;
    for (const auto& [base, rel] : l.browsers) placed.push_back(placeBrowser(base, rel));

    requestWindow();
    const std::string& winner = placed[l.winner];
    expectBrowserStarts(winner, 1);
    const auto starts = startsOf(winner);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], browserCommandLine(winner));
    for (const auto& other : placed) {
      if (other == winner) continue;
      EXPECT_TRUE(startsOf(other).empty()) << other;
    }
  }
  EXPECT_EQ(shellOpens(), 0u) << "a browser was found every time";
  EXPECT_TRUE(primary.running());
}

TEST_F(Window, ABrowserInstalledWhileTheLauncherRunsIsFoundOnTheNextRequest) {
  Proc primary = startPrimary(allBases());
  ASSERT_TRUE(primary);
  requestWindow();
  expectShellOpens(1);

  const std::string chrome = placeBrowser(localAppData(), kChrome);
  requestWindow();
  expectBrowserStarts(chrome, 1);
  EXPECT_EQ(shellOpens(), 1u);
}

TEST_F(Window, ABrowserPathWithoutBlanksIsNotQuoted) {
  const std::string base = plainRoot + "\\local";
  ASSERT_EQ(base.find(' '), std::string::npos) << "the scratch folder must hold no blank";
  const std::string edge = placeBrowser(base, kEdge);
  Proc primary = startPrimary({std::nullopt, std::nullopt, base});
  ASSERT_TRUE(primary);
  requestWindow();
  expectBrowserStarts(edge, 1);
  const auto starts = startsOf(edge);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], edge + " --app=" + testUrl() + " --no-first-run");
}

// An empty or unset base forms no candidate. A stand-in Edge at the
// base-less relative path, inside the launcher's current folder (the
// installation), shows a base that was not skipped.
TEST_F(Window, EmptyAndUnsetFoldersAreSkipped) {
  struct Case {
    const char* name;
    Bases bases;
    bool chromeFound;  // else the shell
  };
  const std::string pf = programFiles();
  const Case cases[] = {
      {"empty ProgramFiles(x86)", {"", pf, std::nullopt}, true},
      {"unset ProgramFiles(x86)", {std::nullopt, pf, std::nullopt}, true},
      {"all three empty", {"", "", ""}, false},
      {"all three unset", {std::nullopt, std::nullopt, std::nullopt}, false},
  };
  const std::string decoy = placeBrowser(inst.dir(), kEdge);
  const std::string chrome = placeBrowser(pf, kChrome);
  std::size_t chromeStarts = 0;
  std::size_t shellCalls = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Proc primary = startPrimary(c.bases);
    ASSERT_TRUE(primary);
    requestWindow();
    if (c.chromeFound) {
      expectBrowserStarts(chrome, ++chromeStarts);
      const auto starts = startsOf(chrome);
      ASSERT_EQ(starts.size(), chromeStarts);
      EXPECT_EQ(starts.back(), browserCommandLine(chrome));
    } else {
      expectShellOpens(++shellCalls);
    }
    EXPECT_TRUE(startsOf(decoy).empty()) << "a path was formed from an empty base";
    stopPrimary();
    EXPECT_TRUE(primary.waitExit(10s));
    server.emplace(testPort());
  }
}

// The first candidate that exists is the one started; when that fails, the
// shell opens the address and no other candidate is tried.
TEST_F(Window, ACandidateThatCannotStartSendsTheAddressToTheShell) {
  const std::string chrome = placeBrowser(programFiles(), kChrome);
  Proc primary = startPrimary(allBases());
  ASSERT_TRUE(primary);
  const std::string edge = x86() + "\\" + kEdge;

  struct Case {
    const char* name;
    bool folder;  // else a file that is no program
  };
  std::size_t shellCalls = 0;
  for (const Case& c : {Case{"a folder named msedge.exe", true},
                        Case{"a text file named msedge.exe", false}}) {
    SCOPED_TRACE(c.name);
    removeTree(x86());
    if (c.folder) {
      makeDirs(edge);
    } else {
      makeDirs(x86() + "\\Microsoft\\Edge\\Application");
      ASSERT_TRUE(writeFile(edge, "not a program\r\n"));
    }
    requestWindow();
    expectShellOpens(++shellCalls);
    EXPECT_TRUE(startsOf(chrome).empty()) << "Chrome must not be tried after Edge failed";
  }
  EXPECT_TRUE(primary.running());
}

TEST_F(Window, APrimaryStartedWithoutASwitchOpensTheWindowOnceTheServerAnswers) {
  const std::string edge = placeBrowser(x86(), kEdge);
  Proc primary = startPrimary(allBases(), {});
  ASSERT_TRUE(primary);
  expectBrowserStarts(edge, 1);
  const auto starts = startsOf(edge);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], browserCommandLine(edge));
  EXPECT_EQ(shellOpens(), 0u);
}

TEST_F(Window, ASecondStartInTheBackgroundOpensNothingAndOneWithoutASwitchOpensTheWindow) {
  const std::string edge = placeBrowser(x86(), kEdge);
  Proc primary = startPrimary(allBases());
  ASSERT_TRUE(primary);

  requestWindow({"--background"});
  Sleep(1500);
  EXPECT_TRUE(startsOf(edge).empty());
  EXPECT_EQ(shellOpens(), 0u);

  requestWindow();
  expectBrowserStarts(edge, 1);
  requestWindow({"--some-other-text"});
  expectBrowserStarts(edge, 2);
  EXPECT_EQ(shellOpens(), 0u);
  EXPECT_TRUE(primary.running());
}

// The menu's first item, "Open " + appName: after a start in the background
// a click opens the window; while the server cannot be started each click
// tries again, shows the start's failure and opens nothing; once the server
// answers again, the next click opens the window.
TEST_F(Window, TheOpenItemOpensTheWindowAfterABackgroundStartAndAfterAFailedStart) {
  const std::string edge = placeBrowser(x86(), kEdge);
  Proc primary = startPrimary(allBases());
  ASSERT_TRUE(primary);
  HWND tray = waitTrayWindow(primary.pid, 15s);
  ASSERT_TRUE(tray);
  // The menu opens only once it is complete and its loop listens.
  ASSERT_TRUE(clickMenu(tray, menu::open));
  expectBrowserStarts(edge, 1);

  // Nothing answers on the port, and the runtime is gone.
  server.reset();
  inst.removeRuntime();
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE("failed attempt " + std::to_string(attempt));
    ASSERT_TRUE(clickMenu(tray, menu::open));
    HWND box = waitMessageBox(primary.pid, 20s);
    ASSERT_TRUE(box) << "no box for the failed start; launcher log:\n" << launcherLog();
    EXPECT_EQ(boxText(box).rfind(testAppName() + " could not start:\n\n", 0), 0u) << boxText(box);
    pressOk(box);
    ASSERT_TRUE(waitUntil([&] { return messageBoxesOf(primary.pid).empty(); }, 10s));
    EXPECT_EQ(startsOf(edge).size(), 1u) << "a window opened although the start failed";
  }

  server.emplace(testPort());
  ASSERT_TRUE(server->listening());
  ASSERT_TRUE(clickMenu(tray, menu::open));
  expectBrowserStarts(edge, 2);
  EXPECT_EQ(shellOpens(), 0u);
  EXPECT_TRUE(primary.running());
}

// Signals set before the primary's signal watcher waits: several "open"
// signals are answered with one window; with "quit" set as well, the quit
// wins and no window opens.
TEST_F(Window, SignalsSentBeforeTheWatcherWaitsOpenOneWindowAndAQuitWins) {
  const std::string edge = placeBrowser(x86(), kEdge);
  const auto event = [](const char* kind) {
    return platform::UniqueHandle(
        CreateEventW(nullptr, FALSE, FALSE, platform::toWide(launcherObjName(kind)).c_str()));
  };
  struct Case {
    const char* name;
    bool quitToo;
  };
  for (const Case c : {Case{"three opens", false}, Case{"three opens and a quit", true}}) {
    SCOPED_TRACE(c.name);
    DeleteFileW(platform::toWide(edge + ".log").c_str());
    // Held by the test, so the signals wait for the primary.
    const platform::UniqueHandle open = event("open");
    const platform::UniqueHandle quit = event("quit");
    ASSERT_TRUE(open && quit);
    for (int i = 0; i < 3; ++i) SetEvent(open.get());
    if (c.quitToo) SetEvent(quit.get());
    // In the background: a window can only come from the signals.
    Proc primary = inst.launch({"--background"}, envFor(allBases()));
    ASSERT_TRUE(primary);
    if (c.quitToo) {
      ASSERT_TRUE(primary.waitExit(30s)) << "the quit was not answered";
      EXPECT_TRUE(startsOf(edge).empty()) << "the open was answered although the quit won";
      EXPECT_EQ(shellOpens(), 0u);
    } else {
      expectBrowserStarts(edge, 1);
      EXPECT_EQ(shellOpens(), 0u);
      stopPrimary();
      server.emplace(testPort());
    }
  }
}

}  // namespace
}  // namespace vorna::test
