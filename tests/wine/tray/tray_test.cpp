// The tray of a primary launcher: its window and icon, the menu and what each
// item does, a re-created taskbar and the end of the session.
#include <gtest/gtest.h>

#include <thread>

#include "platform/handle.h"
#include "platform/text.h"
#include "platform/tray.h"
#include "tray/tray_world.h"

namespace vorna::test {
namespace {

namespace tray = platform::tray;
using platform::toWide;
using platform::UniqueHandle;

class Tray : public ::testing::Test {
 protected:
  void SetUp() override { stopAnyPrimary(); }
  void TearDown() override { stopAnyPrimary(); }

  // A launcher in the tray whose server answers and whose menu is built.
  TrayLauncher startRunning(const std::vector<std::string>& args = {"--background"}) {
    TrayLauncher t = startInTray(inst, args);
    EXPECT_TRUE(waitRunning()) << "the tooltip never said " << runningTip();
    return t;
  }

  Install inst;
};

TEST_F(Tray, ThePrimaryHasAHiddenTopLevelTrayWindowAndASecondaryNone) {
  TrayLauncher t = startInTray(inst);
  ASSERT_TRUE(t.window);
  EXPECT_FALSE(IsWindowVisible(t.window));
  // Top-level (not message-only): it has no parent and EnumWindows saw it.
  EXPECT_EQ(GetAncestor(t.window, GA_PARENT), GetDesktopWindow());
  EXPECT_EQ(topWindowsOf(t.proc.pid, tray::kWindowClass).size(), 1u);

  Proc second = inst.launch({"--background"});
  ASSERT_TRUE(second.waitExit(10s));
  EXPECT_EQ(second.exitCode(), 0u);
  EXPECT_EQ(topWindowsOf(second.pid, tray::kWindowClass).size(), 0u);
  EXPECT_TRUE(trayIconShown(t.window)) << "the secondary must leave the primary's icon alone";
}

TEST_F(Tray, TheMenuOpensOnButtonUpOnlyWithItsBottomLeftCornerAtThePointer) {
  TrayLauncher t = startRunning();
  ASSERT_TRUE(t.window);
  for (UINT button : std::initializer_list<UINT>{WM_LBUTTONUP, WM_RBUTTONUP}) {
    ASSERT_TRUE(placePointer({300, 400}));
    HWND menu = openTrayMenu(t.window, button);
    ASSERT_TRUE(menu) << "button message " << button;
    RECT r{};
    GetWindowRect(menu, &r);
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.bottom, 400);
    dismissMenu(menu);
    EXPECT_TRUE(waitUntil([&] { return !openMenuOf(t.proc.pid); }, 5s));
  }
  for (UINT other : std::initializer_list<UINT>{WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONDBLCLK})
    EXPECT_FALSE(openTrayMenu(t.window, other, 700ms)) << "message " << other;
}

TEST_F(Tray, StopAndExitEndsEverything) {
  TrayLauncher t = startRunning();
  ASSERT_TRUE(t.window);
  ASSERT_FALSE(processesUnder(inst.path("runtime")).empty()) << "the server child runs";
  ASSERT_TRUE(clickMenu(t.window, menu::quit));
  ASSERT_TRUE(t.proc.waitExit(15s));
  EXPECT_EQ(t.proc.exitCode(), 0u);
  EXPECT_EQ(inst.logCount("launcher stopped"), 1);
  EXPECT_FALSE(findTrayTip(runningTip())) << "the icon is gone";
  EXPECT_TRUE(waitUntil([&] { return processesUnder(inst.dir()).empty(); }, 5s));
  EXPECT_FALSE(portOpen(testPort()));
}

TEST_F(Tray, TheIconGoesBeforeTheExitHandlerRunsAndRunReturnsAfterIt) {
  // Something else holds the port: the exit handler waits its 10 s for the
  // port to close and never sees it close.
  PortHolder port(testPort());
  ASSERT_TRUE(port.listening());
  TrayLauncher t = startRunning();
  ASSERT_TRUE(t.window);
  ASSERT_TRUE(clickMenu(t.window, menu::quit));
  EXPECT_TRUE(waitTrayIconGone(t.window, 3s));
  EXPECT_TRUE(t.proc.running()) << "the exit handler is still waiting";
  EXPECT_EQ(inst.logCount("launcher stopped"), 0);
  ASSERT_TRUE(t.proc.waitExit(20s));
  EXPECT_EQ(t.proc.exitCode(), 0u);
  EXPECT_EQ(inst.logCount("launcher stopped"), 1);
}

TEST_F(Tray, OpenDataFolderOpensTheDataFolderOncePerClick) {
  inst.addExplorerRecorder();
  TrayLauncher t = startRunning();
  ASSERT_TRUE(t.window);
  ASSERT_TRUE(clickMenu(t.window, menu::folder));
  ASSERT_TRUE(waitUntil([&] { return !inst.explorerCalls().empty(); }, 10s));
  std::this_thread::sleep_for(1s);  // a second call, if any, would come now
  auto calls = inst.explorerCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].find(inst.dataDir()), std::string::npos) << calls[0];

  ASSERT_TRUE(clickMenu(t.window, menu::folder));
  EXPECT_TRUE(waitUntil([&] { return inst.explorerCalls().size() == 2; }, 10s));
}

TEST_F(Tray, OpenInWebBrowserOpensTheAddressOnlyOnceTheServerAnswers) {
  // The click must come while the server is still starting.
  takeScreenTurn();
  installShellOpenRecorder();
  const auto before = shellOpened().size();
  // Slow enough to listen that the click surely comes first, also on a
  // loaded machine.
  inst.setServerScript("delay 10000\nlisten\n");
  TrayLauncher t = startInTray(inst);
  ASSERT_TRUE(t.window);
  // Give the ready handler time to build the menu; the server is still
  // some seconds away.
  std::this_thread::sleep_for(1500ms);
  ASSERT_FALSE(portOpen(testPort()));
  ASSERT_TRUE(clickMenu(t.window, menu::browser));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(shellOpened().size(), before) << "opened before the server answered";
  ASSERT_TRUE(waitUntil([&] { return shellOpened().size() > before; }, 30s));
  EXPECT_TRUE(portOpen(testPort()));
  std::this_thread::sleep_for(1s);
  const auto opened = shellOpened();
  ASSERT_EQ(opened.size(), before + 1);
  EXPECT_EQ(opened.back(), testUrl());
}

// The boxes of the server's failures and of the backup, as the launcher's
// process shows them: each with its icon and one OK button.
TEST_F(Tray, EachBoxShowsItsIconAndOnlyAnOkButton) {
  struct Case {
    const char* name;
    const char* serverScript;  // null: the runtime is missing
    int menuItem;              // 0: the box comes by itself
    std::string textStart;
    const char* seen;
  };
  const std::string app = testAppName();
  const Case cases[] = {
      {"the server cannot start", nullptr, 0, app + " could not start:\n\n",
       "box error buttons 1"},
      {"the server ends unexpectedly", "listen\ndelay 1500\nexit 3\n", 0,
       app + " stopped unexpectedly.\n\n", "box warning buttons 1"},
      {"no books to back up", "listen\n", menu::backup, "No books found in ",
       "box information buttons 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Install local;
    if (c.serverScript) local.setServerScript(c.serverScript);
    else local.removeRuntime();
    TrayLauncher t = startInTray(local);
    ASSERT_TRUE(t.window);
    if (c.menuItem) {
      ASSERT_TRUE(clickMenu(t.window, c.menuItem));
    }
    HWND box = waitMessageBox(t.proc.pid, 30s);
    ASSERT_TRUE(box);
    EXPECT_EQ(boxText(box).rfind(c.textStart, 0), 0u) << boxText(box);
    std::vector<std::string> seen;
    // The box may exist a moment before it shows.
    waitUntil([&] {
      seen = seenFromInside(t.proc);
      return !seen.empty() && seen.back().rfind("box ", 0) == 0;
    }, 15s, 300ms);
    EXPECT_EQ(seen, std::vector<std::string>{c.seen});
    closeMessageBoxes(t.proc.pid);
    stopAnyPrimary();
  }
}

TEST_F(Tray, EachBackUpNowClickStartsABackupOfItsOwn) {
  inst.addExplorerRecorder();
  TrayLauncher t = startRunning();
  ASSERT_TRUE(t.window);
  // No books yet: each backup says so in a box of its own, which holds its
  // task, not the menu.
  ASSERT_TRUE(clickMenu(t.window, menu::backup));
  ASSERT_TRUE(waitMessageBox(t.proc.pid, 10s));
  ASSERT_TRUE(clickMenu(t.window, menu::backup));
  ASSERT_TRUE(waitUntil([&] { return messageBoxesOf(t.proc.pid).size() == 2; }, 10s));
  for (HWND box : messageBoxesOf(t.proc.pid))
    EXPECT_EQ(boxText(box), "No books found in " + inst.dataDir() + ". Nothing to back up.");
  // The loop answers the next click while both boxes are open.
  ASSERT_TRUE(clickMenu(t.window, menu::folder));
  EXPECT_TRUE(waitUntil([&] { return inst.explorerCalls().size() == 1; }, 10s));
  EXPECT_EQ(closeMessageBoxes(t.proc.pid), 2);
}

TEST_F(Tray, TaskbarCreatedBringsTheIconBackWithItsTooltipAndTheMenuStillWorks) {
  TrayLauncher t = startRunning();
  ASSERT_TRUE(t.window);
  ASSERT_TRUE(deleteTrayIcon(t.window));
  ASSERT_FALSE(trayIconShown(t.window));
  broadcastTaskbarCreated();
  EXPECT_TRUE(waitUntil([&] { return trayIconShown(t.window); }, 5s));
  EXPECT_TRUE(waitRunning(5s)) << "the tooltip came back";
  ASSERT_TRUE(clickMenu(t.window, menu::quit));
  ASSERT_TRUE(t.proc.waitExit(15s));
  EXPECT_EQ(t.proc.exitCode(), 0u);
}

TEST_F(Tray, TheEndOfTheSessionRunsTheExitHandlerBeforeItIsAnswered) {
  TrayLauncher t = startRunning();
  ASSERT_TRUE(t.window);
  ASSERT_TRUE(endSession(t.window, 20s));
  // Answered only after the handler: its last line is there already.
  EXPECT_EQ(inst.logCount("launcher stopped"), 1);
  EXPECT_FALSE(trayIconShown(t.window));
  ASSERT_TRUE(t.proc.waitExit(15s));
  EXPECT_EQ(t.proc.exitCode(), 0u);
  EXPECT_EQ(inst.logCount("launcher stopped"), 1);
  EXPECT_TRUE(waitUntil([&] { return processesUnder(inst.dir()).empty(); }, 5s));
}

// Once quit has begun (from the menu, or by the end of the session), an
// "open" from a second start is answered by nothing: no window, no server.
// The held port makes the exit handler wait its full 10 s, so the "open"
// surely comes while the launcher still answers its signals.
TEST_F(Tray, AnOpenAfterQuitHasBegunOpensNothing) {
  installShellOpenRecorder();
  PortHolder port(testPort());
  ASSERT_TRUE(port.listening());
  UniqueHandle open(CreateEventW(nullptr, FALSE, FALSE, toWide(launcherObjName("open")).c_str()));
  ASSERT_TRUE(open);
  for (const bool fromMenu : {true, false}) {
    SCOPED_TRACE(fromMenu ? "\"Stop and exit\" in the menu" : "the end of the session");
    Install local;
    TrayLauncher t = startInTray(local);
    ASSERT_TRUE(t.window);
    ASSERT_TRUE(waitRunning());
    const std::size_t opensBefore = shellOpened().size();
    std::thread ender;
    if (fromMenu) {
      ASSERT_TRUE(clickMenu(t.window, menu::quit));
    } else {
      ender = std::thread([&] { endSession(t.window, 30s); });
    }
    // The icon goes first thing in a quit.
    EXPECT_TRUE(waitTrayIconGone(t.window, 10s)) << "waited 10 s for the quit to remove the icon";
    EXPECT_EQ(local.logCount("launcher stopped"), 0) << "the exit ended before the \"open\" came";
    SetEvent(open.get());
    EXPECT_TRUE(t.proc.waitExit(30s)) << "waited 30 s for the launcher to end";
    if (ender.joinable()) ender.join();
    EXPECT_EQ(t.proc.exitCode(), 0u);
    EXPECT_EQ(local.logCount("launcher stopped"), 1);
    for (const auto& m : local.logMessages())
      EXPECT_NE(m.rfind("server started", 0), 0u) << "a server was started while quitting";
    EXPECT_EQ(shellOpened().size(), opensBefore) << "a window was opened while quitting";
    ResetEvent(open.get());
  }
}

TEST_F(Tray, ASessionEndAndAStopAtTheSameMomentRunTheExitHandlerOnce) {
  // The held port makes the handler take its full 10 s, so that whichever
  // thread comes second finds it running.
  PortHolder port(testPort());
  ASSERT_TRUE(port.listening());
  for (const bool stopFirst : {true, false}) {
    SCOPED_TRACE(stopFirst ? "stop first" : "session end first");
    Install local;
    TrayLauncher t = startInTray(local);
    ASSERT_TRUE(t.window);
    ASSERT_TRUE(waitRunning());
    std::thread stopper;
    if (stopFirst) {
      Proc stop = local.launch({"--stop"});
      ASSERT_TRUE(local.waitLog("quit requested by another program", 10s));
      ASSERT_TRUE(endSession(t.window, 30s));
    } else {
      stopper = std::thread([&] {
        std::this_thread::sleep_for(300ms);
        runToEnd(local.exe(), {"--stop"}, {}, 30s);
      });
      ASSERT_TRUE(endSession(t.window, 30s));
    }
    // Either way the session end was answered only once the handler had
    // returned, and the handler ran once.
    EXPECT_EQ(local.logCount("launcher stopped"), 1);
    ASSERT_TRUE(t.proc.waitExit(20s));
    EXPECT_EQ(t.proc.exitCode(), 0u);
    if (stopper.joinable()) stopper.join();
    EXPECT_EQ(local.logCount("launcher stopped"), 1);
    if (!stopFirst) {
      EXPECT_EQ(local.logCount("quit requested by another program"), 1);
    }
  }
}

TEST_F(Tray, AStopWhileTheMenuIsOpenEndsTheLauncher) {
  TrayLauncher t = startRunning();
  ASSERT_TRUE(t.window);
  ASSERT_TRUE(openTrayMenu(t.window));
  auto code = runToEnd(inst.exe(), {"--stop"}, {}, 30s);
  ASSERT_TRUE(code.has_value());
  ASSERT_TRUE(t.proc.waitExit(15s));
  EXPECT_EQ(t.proc.exitCode(), 0u);
  EXPECT_EQ(inst.logCount("launcher stopped"), 1);
}

}  // namespace
}  // namespace vorna::test
