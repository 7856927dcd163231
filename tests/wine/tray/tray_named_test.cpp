// The icon's tooltip as the taskbar shows it, and the icon under a real
// pointer, on a launcher whose display name no other launcher shares.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/unicode.h"
#include "tray/tray_world.h"

namespace vorna::test {
namespace {

std::size_t units(const std::string& s) { return utf8To16(s).size(); }

class TrayNamed : public ::testing::Test {
 protected:
  void SetUp() override { stopAnyPrimary(); }
  void TearDown() override { stopAnyPrimary(); }
  Install inst;
};

// The display name takes 96 UTF-16 units: " - starting..." fits beside it,
// while the running address is cut where the notification area's 127 units
// (and the terminating zero) end.
const std::string kStarting = tipFor(" - starting...");
const std::string kRunningCut = tipFor(" - running at http://localhost:");

TEST_F(TrayNamed, TheTooltipSaysStartingThenRunningAtCutToFit) {
  ASSERT_EQ(units(testAppName()), 96u);
  inst.setServerScript("delay 4000\nlisten\n");
  TrayLauncher t = startInTray(inst);
  ASSERT_TRUE(t.window);
  EXPECT_TRUE(waitTrayTip(kStarting, 10s));
  EXPECT_FALSE(findTrayTip(kRunningCut));
  ASSERT_TRUE(waitTrayTip(kRunningCut, 30s));
  EXPECT_EQ(units(findTrayTip(kRunningCut)->text), 127u);
  EXPECT_FALSE(findTrayTip(kStarting)) << "one icon, one tooltip";
}

TEST_F(TrayNamed, RestingThePointerOnTheIconShowsItsTooltip) {
  TrayLauncher t = startInTray(inst);
  ASSERT_TRUE(t.window);
  ASSERT_TRUE(waitTrayTip(kRunningCut, 30s));
  auto shown = hoverTooltip(*findTrayTip(kRunningCut));
  ASSERT_TRUE(shown.has_value()) << "no tooltip appeared";
  EXPECT_EQ(*shown, kRunningCut);
}

TEST_F(TrayNamed, RealClicksOnTheIconOpenTheMenuAtThePointer) {
  TrayLauncher t = startInTray(inst);
  ASSERT_TRUE(t.window);
  ASSERT_TRUE(waitTrayTip(kRunningCut, 30s));
  ASSERT_TRUE(screenshot("tray-icon.png"));
  for (int button : {1, 3}) {
    SCOPED_TRACE(button);
    HWND menu = nullptr;
    // A menu that another program has open at the moment takes the click
    // (and closes); the next one reaches the taskbar. The icons of other
    // programs come and go beside ours, so each click looks for it again.
    for (int attempt = 0; attempt < 3 && !menu; ++attempt) {
      const auto now = findTrayTip(kRunningCut);
      ASSERT_TRUE(now) << "the icon is gone";
      ASSERT_TRUE(clickTrayIcon(*now, button));
      waitUntil([&] { return (menu = openMenuOf(t.proc.pid)) != nullptr; }, 3s);
    }
    ASSERT_TRUE(menu);
    POINT at{};
    GetCursorPos(&at);
    RECT r{};
    GetWindowRect(menu, &r);
    // The corner is at the pointer, unless the menu would then leave the
    // work area (the pointer is on the taskbar, at the screen's right end):
    // then the menu is moved inside it.
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromPoint(at, MONITOR_DEFAULTTOPRIMARY), &mi);
    EXPECT_EQ(r.left, std::min<LONG>(at.x, mi.rcWork.right - (r.right - r.left)));
    EXPECT_EQ(r.bottom, std::min<LONG>(at.y, mi.rcWork.bottom));
    if (button == 3) {
      ASSERT_TRUE(screenshot("tray-menu.png"));
    }
    dismissMenu(menu);
    ASSERT_TRUE(waitUntil([&] { return !openMenuOf(t.proc.pid); }, 5s));
  }
  ASSERT_TRUE(clickMenu(t.window, menu::quit));
  ASSERT_TRUE(t.proc.waitExit(15s));
  EXPECT_EQ(t.proc.exitCode(), 0u);
}

}  // namespace
}  // namespace vorna::test
