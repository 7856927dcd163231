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

}  // namespace
}  // namespace vorna::test
