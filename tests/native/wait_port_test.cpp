#include "server/wait_port.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace vorna {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A clock that only moves when the wait sleeps or probes; each probe takes
// the time a refused or timed-out connect would.
struct FakeWorld {
  Clock::time_point t{};
  std::chrono::milliseconds probeCost{0};
  std::vector<std::chrono::milliseconds> probesAt;  // since the start
  int sleeps = 0;
  std::function<bool(int)> answer;  // the port's state at the n-th probe

  bool run(bool want, std::chrono::milliseconds timeout) {
    const auto start = t;
    return waitFor(
        want, timeout, [&] { return t; },
        [&](std::chrono::milliseconds d) {
          ++sleeps;
          t += d;
        },
        [&] {
          probesAt.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(t - start));
          t += probeCost;
          return answer(static_cast<int>(probesAt.size()));
        });
  }
};

TEST(WaitFor, ZeroLimitGivesExactlyOneProbe) {
  for (bool state : {false, true}) {
    FakeWorld w;
    w.answer = [&](int) { return state; };
    EXPECT_EQ(w.run(true, 0ms), state);
    EXPECT_EQ(w.probesAt.size(), 1u);
    EXPECT_EQ(w.sleeps, 0);
  }
}

TEST(WaitFor, PortAlreadyInTheWantedStateGivesOneProbeAndNoSleep) {
  for (bool want : {false, true}) {
    FakeWorld w;
    w.answer = [&](int) { return want; };
    EXPECT_TRUE(w.run(want, 90s));
    ASSERT_EQ(w.probesAt.size(), 1u);
    EXPECT_EQ(w.probesAt[0], 0ms);  // at once, no sleep before it
    EXPECT_EQ(w.sleeps, 0);
  }
}

TEST(WaitFor, RespectsTheLimitWhenThePortNeverAnswers) {
  for (auto cost : {0ms, 1ms, 400ms}) {
    FakeWorld w;
    w.probeCost = cost;
    w.answer = [](int) { return false; };
    EXPECT_FALSE(w.run(true, 10s));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(w.t - Clock::time_point{});
    EXPECT_GE(took, 10s) << "probe cost " << cost.count();
    EXPECT_LE(took, 10s + kProbeInterval + 2 * kConnectTimeout) << "probe cost " << cost.count();
    // Probes every interval plus the probe's own time.
    for (std::size_t i = 1; i < w.probesAt.size(); ++i)
      EXPECT_EQ(w.probesAt[i] - w.probesAt[i - 1], kProbeInterval + cost);
  }
}

TEST(WaitFor, TheLastProbeAfterTheDeadlineDecides) {
  FakeWorld w;
  w.probeCost = 400ms;
  int total = 0;
  {
    FakeWorld count;
    count.probeCost = 400ms;
    count.answer = [](int) { return false; };
    count.run(true, 3s);
    total = static_cast<int>(count.probesAt.size());
  }
  w.answer = [&](int n) { return n == total; };  // opens only at the very last probe
  EXPECT_TRUE(w.run(true, 3s));
  EXPECT_GE(w.probesAt.back(), 3s);
}

TEST(WaitFor, StopsAtTheFirstMatchingProbe) {
  FakeWorld w;
  w.answer = [](int n) { return n >= 4; };  // opens at the fourth probe
  EXPECT_TRUE(w.run(true, 10s));
  EXPECT_EQ(w.probesAt.size(), 4u);
  EXPECT_EQ(w.sleeps, 3);
}

TEST(ParsePort, AcceptsOnlyDecimalPortNumbers) {
  EXPECT_EQ(parsePort("3000"), 3000);
  EXPECT_EQ(parsePort("1"), 1);
  EXPECT_EQ(parsePort("65535"), 65535);
  EXPECT_EQ(parsePort("00080"), 80);
  for (const char* bad : {"", "0", "65536", "99999", "123456", "000080", "30a", "+1", "-1", " 80", "80 "})
    EXPECT_FALSE(parsePort(bad).has_value()) << "port: '" << bad << "'";
}

}  // namespace
}  // namespace vorna
