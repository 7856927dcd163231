// Many launchers started in the same moment: exactly one becomes the primary
// and starts one server; every other one signals it and ends with code 0.
#include <gtest/gtest.h>

#include "reliability_world.h"

namespace vorna::test {
namespace {

TEST(Crowd, TwentyLaunchersAtOnceGiveOnePrimaryAndOneServer) {
  stopAnyPrimary();
  installShellOpenRecorder();  // the program windows they ask for go nowhere
  Install inst("Crowd");
  const std::string runtime = inst.path("runtime");

  // Created stopped and let go together, so their starts overlap as much as
  // the system allows.
  std::vector<Started> crowd;
  for (int i = 0; i < 20; ++i) {
    crowd.push_back(startWithEnvironment(inst.exe(), {}, ownEnvironment(), inst.dir(), true));
    ASSERT_TRUE(crowd.back().proc) << "launcher " << i << " was not created: error " << crowd.back().error;
  }
  for (const auto& s : crowd) s.resume();

  // Nineteen end by themselves with 0; one stays.
  ASSERT_TRUE(waitUntil(
      [&] {
        int running = 0;
        for (const auto& s : crowd) running += s.proc.running();
        return running <= 1;
      },
      60s))
      << "launchers did not end";
  const Proc* primary = nullptr;
  for (const auto& s : crowd) {
    if (s.proc.running()) {
      EXPECT_EQ(primary, nullptr) << "two launchers stay";
      primary = &s.proc;
    } else {
      EXPECT_EQ(s.proc.exitCode(), 0u) << "pid " << s.proc.pid;
    }
  }
  ASSERT_NE(primary, nullptr) << "no launcher stayed as the primary";

  ASSERT_TRUE(waitUntil([] { return portOpen(testPort()); }, 30s)) << "no server answers";
  // The "open" requests of all the others are answered by now or soon; none
  // may start a second server.
  Sleep(2000);
  EXPECT_EQ(processesUnder(runtime).size(), 1u);
  EXPECT_EQ(inst.logCount(startLine()), 1);
  int serverStarts = 0;
  for (const auto& m : inst.logMessages()) serverStarts += m.rfind("server started pid ", 0) == 0;
  EXPECT_EQ(serverStarts, 1);

  EXPECT_EQ(runToEnd(inst.exe(), {"--stop"}, {}, 30s), std::optional<DWORD>(0));
  ASSERT_TRUE(primary->waitExit(15s));
  EXPECT_EQ(primary->exitCode(), 0u);
  EXPECT_TRUE(processesUnder(runtime).empty());
}

}  // namespace
}  // namespace vorna::test
