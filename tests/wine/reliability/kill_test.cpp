// A primary killed from outside takes its server child and the child's own
// child with it, whatever it was doing at that moment.
#include <gtest/gtest.h>

#include "reliability_world.h"

namespace vorna::test {
namespace {

TEST(Killed, ThePrimarysServerAndItsChildEndWithinTwoSeconds) {
  struct Case {
    const char* when;
    const char* script;
    bool waitForBox;  // the server has ended and its warning is open
  };
  const Case cases[] = {
      // Before the server can do anything it is in the job: a child started
      // as its very first act is in it too.
      {"while the server is still starting, right after its first act started a child",
       "spawn\ndelay 60000\nlisten\n", false},
      {"while the warning for an ended server is open",
       "spawn\nlisten\ndelay 500\nexit 4\n", true},
  };
  stopAnyPrimary();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    Install inst("Killed");
    inst.setServerScript(c.script);
    Proc primary = inst.launch({"--background"});
    ASSERT_TRUE(primary);
    std::optional<std::string> grandPid;
    ASSERT_TRUE(waitUntil(
        [&] { return (grandPid = readFile(inst.path("run.js.child.pid"))).has_value(); }, 20s))
        << "the server did not start its own child";
    platform::UniqueHandle grandchild(
        OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(*grandPid))));
    ASSERT_TRUE(grandchild);
    if (c.waitForBox) {
      ASSERT_TRUE(waitMessageBox(primary.pid, 20s)) << "no warning for the ended server";
      EXPECT_EQ(processesUnder(inst.path("runtime")).size(), 1u) << "only the grandchild lives";
    } else {
      EXPECT_EQ(processesUnder(inst.path("runtime")).size(), 2u);
    }

    ASSERT_TRUE(TerminateProcess(primary.process.get(), 9));
    ASSERT_TRUE(primary.waitExit(5s));
    const auto killed = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(grandchild.get(), 2000), WAIT_OBJECT_0)
        << "the server's child outlived the launcher";
    EXPECT_TRUE(
        waitUntil([&] { return processesUnder(inst.path("runtime")).empty(); },
                  std::chrono::duration_cast<Ms>(killed + 2s - std::chrono::steady_clock::now())))
        << "a server process outlived the launcher by more than 2 s";
  }
}

}  // namespace
}  // namespace vorna::test
