// A launcher built with replaced settings carries them into its names.
#include <gtest/gtest.h>

#include "harness/harness.h"

namespace vorna::test {
namespace {

TEST(CustomSettings, NamesFollowTheDisplayNameWithoutSpacesAndBackslashes) {
  stopAnyPrimary();
  ASSERT_EQ(testAppName(), "A\\B C");
  Install inst;
  Proc p = inst.launch();
  ASSERT_TRUE(inst.waitLog("launcher 2.5 started ()", 10s));
  // The name without its space and backslash, then the kind, then the port.
  const std::string port = testPort();
  EXPECT_TRUE(waitUntil([&] { return mutexExists("Local\\ABC-running-" + port); }, 5s));
  EXPECT_TRUE(eventExists("Local\\ABC-quit-" + port));
  EXPECT_TRUE(eventExists("Local\\ABC-open-" + port));
  EXPECT_FALSE(mutexExists("Local\\VORNAAccounting-running-" + port));
  auto code = runToEnd(inst.exe(), {"--stop"}, {}, 20s);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0u);
  ASSERT_TRUE(p.waitExit(15s));
  EXPECT_EQ(p.exitCode(), 0u);
}

TEST(CustomSettings, MessageBoxesKeepTheDisplayNameWhole) {
  stopAnyPrimary();
  Install inst;
  // The one-shot backup finds no books and says so under the program's name.
  Proc p = inst.launch({"--backup"});
  HWND box = waitMessageBox(p.pid, 10s);
  ASSERT_TRUE(box);
  EXPECT_EQ(windowText(box), "A\\B C");
  pressOk(box);
  ASSERT_TRUE(p.waitExit(10s));
  EXPECT_EQ(p.exitCode(), 0u);
}

}  // namespace
}  // namespace vorna::test
