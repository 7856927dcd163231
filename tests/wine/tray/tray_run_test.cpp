// The tray and the product's Run value: the menu's check mark of "Start when
// Windows starts" follows the value the launcher finds at start, and each
// click writes or deletes it.
#include <gtest/gtest.h>

#include "harness/run_value.h"
#include "platform/text.h"
#include "tray/tray_world.h"

namespace vorna::test {
namespace {

using platform::toWide;

void setRunValue(const std::string& data) { writeRunText(REG_SZ, toWide(data)); }

class TrayRun : public ::testing::Test {
 protected:
  void SetUp() override { stopAnyPrimary(); }
  void TearDown() override { stopAnyPrimary(); }
};

// The menu as it is built: nine entries, top to bottom, with the check mark
// of "Start when Windows starts" set exactly when the Run value exists.
TEST_F(TrayRun, TheMenuHasItsNineEntriesAndTheCheckMarkOfTheRunValue) {
  struct RemovedAtEnd {
    ~RemovedAtEnd() { deleteRunValue(); }
  } removed;
  for (const bool present : {false, true}) {
    SCOPED_TRACE(present ? "Run value present" : "Run value absent");
    if (present) setRunValue("\"C:\\elsewhere\\launcher.exe\" --background");
    else deleteRunValue();
    Install local;
    TrayLauncher t = startInTray(local);
    ASSERT_TRUE(t.window);
    HWND menu = openTrayMenu(t.window);
    ASSERT_TRUE(menu);
    const std::vector<std::string> entries = seenFromInside(t.proc);
    dismissMenu(menu);
    const std::vector<std::string> want = {
        "item 0 Open " + testAppName(),
        "item 0 Open in web browser",
        "separator",
        "item 0 Back up now",
        "item 0 Open data folder",
        "separator",
        std::string("item ") + (present ? "1" : "0") + " Start when Windows starts",
        "separator",
        "item 0 Stop and exit",
    };
    EXPECT_EQ(entries, want);
    stopAnyPrimary();
  }
}

TEST_F(TrayRun, StartWhenWindowsStartsFlipsTheRunValueFromItsStateAtStart) {
  struct RemovedAtEnd {
    ~RemovedAtEnd() { deleteRunValue(); }
  } removed;
  struct Case {
    bool presentAtStart;
  };
  for (const Case c : {Case{false}, Case{true}}) {
    SCOPED_TRACE(c.presentAtStart ? "present at start" : "absent at start");
    if (c.presentAtStart) setRunValue("\"C:\\elsewhere\\launcher.exe\" --background");
    else deleteRunValue();
    Install local;
    TrayLauncher t = startInTray(local);
    ASSERT_TRUE(t.window);
    ASSERT_TRUE(waitRunning());
    const std::string written = "\"" + local.exe() + "\" --background";
    // Each click flips the mark and writes or deletes the value; the first
    // click goes the other way from the state the launcher found at start.
    for (int click = 0; click < 3; ++click) {
      ASSERT_TRUE(clickMenu(t.window, menu::autoStart));
      const bool on = (click % 2 == 0) != c.presentAtStart;
      EXPECT_TRUE(waitUntil([&] { return readRunText().has_value() == on; }, 5s)) << click;
      if (on) {
        EXPECT_EQ(readRunText().value_or(""), written);
      }
    }
    ASSERT_TRUE(clickMenu(t.window, menu::quit));
    ASSERT_TRUE(t.proc.waitExit(15s));
  }
}

// Every item answers its click while the server is still starting, and again
// while the tasks of earlier clicks still run (a backup holding its box open):
// the window and the browser once the server answers, a backup box of its
// own, the data folder, the Run value; "Stop and exit" last.
TEST_F(TrayRun, EveryItemAnswersItsClickDuringStartUpAndWhileABackupIsOpen) {
  struct RemovedAtEnd {
    ~RemovedAtEnd() { deleteRunValue(); }
  } removed;
  deleteRunValue();
  installShellOpenRecorder();
  Install local;
  local.addExplorerRecorder();
  local.setServerScript("delay 6000\nlisten\n");
  const std::size_t opensBefore = shellOpened().size();
  TrayLauncher t = startInTray(local);
  ASSERT_TRUE(t.window);

  const std::string noBooks = "No books found in " + local.dataDir() + ". Nothing to back up.";
  for (const std::size_t round : {1u, 2u}) {
    SCOPED_TRACE(round == 1 ? "during start-up" : "while a backup box is open");
    if (round == 1) {
      EXPECT_TRUE(waitTrayTip(tipFor(" - starting..."), 3s)) << "the server answered too soon";
    }
    for (const int item : {menu::open, menu::browser, menu::backup, menu::folder, menu::autoStart})
      ASSERT_TRUE(clickMenu(t.window, item)) << "item " << item;
    EXPECT_TRUE(waitUntil([&] { return shellOpened().size() == opensBefore + 2 * round; }, 15s))
        << "the window and the browser, once the server answers";
    EXPECT_TRUE(
        waitUntil([&] { return messageBoxesOf(t.proc.pid).size() == round; }, 10s));
    EXPECT_TRUE(waitUntil([&] { return local.explorerCalls().size() == round; }, 10s));
    EXPECT_TRUE(waitUntil([&] { return readRunText().has_value() == (round == 1); }, 5s));
  }
  for (HWND box : messageBoxesOf(t.proc.pid)) EXPECT_EQ(boxText(box), noBooks);

  ASSERT_TRUE(clickMenu(t.window, menu::quit));
  ASSERT_TRUE(t.proc.waitExit(15s)) << "Stop and exit did not end the launcher";
  EXPECT_EQ(t.proc.exitCode(), 0u);
  EXPECT_TRUE(local.waitLog("launcher stopped", 1s));
}

}  // namespace
}  // namespace vorna::test
