#include "platform/click_hub.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace vorna::platform {
namespace {

using namespace std::chrono_literals;

// Clicks until a waiter has taken one: a waiter registers only once its
// thread runs, so the first clicks may find nobody.
void clickUntilTaken(ClickHub& hub, std::uint32_t id) {
  while (!hub.click(id)) std::this_thread::sleep_for(1ms);
}

TEST(ClickHub, ClickWithNobodyWaitingIsDroppedNotKept) {
  ClickHub hub;
  EXPECT_FALSE(hub.click(1));
  EXPECT_FALSE(hub.click(1));
  // A later waiter sees none of the earlier clicks, only its own.
  const std::array<std::uint32_t, 2> ids{1, 2};
  auto got = std::async(std::launch::async, [&] { return hub.wait(ids); });
  clickUntilTaken(hub, 2);
  EXPECT_EQ(got.get(), 2u);
}

TEST(ClickHub, OneWaiterGetsOneClickAndTheNextIsDropped) {
  ClickHub hub;
  const std::array<std::uint32_t, 1> ids{7};
  auto got = std::async(std::launch::async, [&] { return hub.wait(ids); });
  clickUntilTaken(hub, 7);
  // The waiter is served: until it waits again, a click is nobody's.
  EXPECT_FALSE(hub.click(7));
  EXPECT_EQ(got.get(), 7u);
  EXPECT_FALSE(hub.click(7));
}

TEST(ClickHub, ClickOnAnItemNobodyWaitsForIsDropped) {
  ClickHub hub;
  const std::array<std::uint32_t, 3> ids{1, 2, 3};
  std::atomic<bool> done{false};
  std::uint32_t result = 0;
  std::thread t([&] {
    result = hub.wait(ids);
    done = true;
  });
  // Item 4 is not in the set: it must not wake the waiter.
  for (int i = 0; i < 50; ++i) {
    EXPECT_FALSE(hub.click(4));
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_FALSE(done.load());
  clickUntilTaken(hub, 3);
  t.join();
  EXPECT_EQ(result, 3u);
}

TEST(ClickHub, EachWaiterTakesOnlyItsOwnItems) {
  ClickHub hub;
  const std::array<std::uint32_t, 1> a{1};
  const std::array<std::uint32_t, 1> b{2};
  auto gotA = std::async(std::launch::async, [&] { return hub.wait(a); });
  auto gotB = std::async(std::launch::async, [&] { return hub.wait(b); });
  clickUntilTaken(hub, 2);
  clickUntilTaken(hub, 1);
  EXPECT_EQ(gotA.get(), 1u);
  EXPECT_EQ(gotB.get(), 2u);
}

TEST(ClickHub, TwoWaitersForOneItemShareNoClick) {
  ClickHub hub;
  const std::array<std::uint32_t, 1> ids{5};
  std::atomic<int> woken{0};
  auto waiter = [&] {
    const auto got = hub.wait(ids);
    ++woken;
    return got;
  };
  auto first = std::async(std::launch::async, waiter);
  auto second = std::async(std::launch::async, waiter);
  auto wokenReaches = [&](int n) {
    for (int i = 0; i < 5000 && woken.load() < n; ++i) std::this_thread::sleep_for(1ms);
    return woken.load() >= n;
  };
  clickUntilTaken(hub, 5);
  ASSERT_TRUE(wokenReaches(1));
  // A click that woke both would show here.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(woken.load(), 1);
  clickUntilTaken(hub, 5);
  EXPECT_TRUE(wokenReaches(2));
  EXPECT_EQ(first.get(), 5u);
  EXPECT_EQ(second.get(), 5u);
}

}  // namespace
}  // namespace vorna::platform
