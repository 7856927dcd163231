// A tooltip longer than the notification area holds is cut before a
// character that would not fit whole.
#include <gtest/gtest.h>

#include "platform/unicode.h"
#include "tray/tray_world.h"

namespace vorna::test {
namespace {

TEST(TrayCut, TheTooltipEndsBeforeASurrogatePairThatWouldBeSplit) {
  stopAnyPrimary();
  // The display name has 126 units of ASCII, then U+1F600 (two units), which
  // would take the 127th and the 128th: only the 126 units are shown.
  const std::u16string name = utf8To16(testAppName());
  ASSERT_EQ(name[126], 0xD83D);
  const std::string expected = testAppName().substr(0, 126);
  Install inst;
  TrayLauncher t = startInTray(inst);
  ASSERT_TRUE(t.window);
  ASSERT_TRUE(waitTrayTip(expected, 15s)) << "tooltips: " << trayTips().size();
  ASSERT_TRUE(clickMenu(t.window, menu::quit));
  ASSERT_TRUE(t.proc.waitExit(15s));
}

}  // namespace
}  // namespace vorna::test
