#include "platform/click_hub.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vorna::platform {
namespace {

// What each listener was handed, by listener.
struct Heard {
  std::vector<std::uint32_t> got;
  ClickHub::Handler handler() {
    return [this](std::uint32_t id) { got.push_back(id); };
  }
};

TEST(ClickHub, ClickWithNobodyWaitingIsDroppedNotKept) {
  ClickHub hub;
  EXPECT_FALSE(hub.click(1));
  EXPECT_FALSE(hub.click(1));
  // A later listener hears none of the earlier clicks, only its own.
  Heard h;
  hub.listen({1, 2}, h.handler());
  EXPECT_TRUE(h.got.empty());
  EXPECT_TRUE(hub.click(2));
  EXPECT_EQ(h.got, (std::vector<std::uint32_t>{2}));
}

TEST(ClickHub, OneWaiterGetsOneClickAndTheNextIsDropped) {
  ClickHub hub;
  Heard h;
  hub.listen({7}, h.handler());
  EXPECT_TRUE(hub.click(7));
  // The listener is served: until it listens again, a click is nobody's.
  EXPECT_FALSE(hub.click(7));
  EXPECT_EQ(h.got, (std::vector<std::uint32_t>{7}));
  hub.listen({7}, h.handler());
  EXPECT_TRUE(hub.click(7));
  EXPECT_EQ(h.got, (std::vector<std::uint32_t>{7, 7}));
}

TEST(ClickHub, ClickOnAnItemNobodyWaitsForIsDropped) {
  ClickHub hub;
  Heard h;
  hub.listen({1, 2, 3}, h.handler());
  // Item 4 is not in the set: it must not reach the listener.
  EXPECT_FALSE(hub.click(4));
  EXPECT_TRUE(h.got.empty());
  EXPECT_TRUE(hub.click(3));
  EXPECT_EQ(h.got, (std::vector<std::uint32_t>{3}));
}

TEST(ClickHub, EachWaiterTakesOnlyItsOwnItems) {
  ClickHub hub;
  Heard a, b;
  hub.listen({1}, a.handler());
  hub.listen({2}, b.handler());
  EXPECT_TRUE(hub.click(2));
  EXPECT_TRUE(a.got.empty());
  EXPECT_TRUE(hub.click(1));
  EXPECT_EQ(a.got, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(b.got, (std::vector<std::uint32_t>{2}));
}

TEST(ClickHub, TwoWaitersForOneItemShareNoClick) {
  ClickHub hub;
  Heard first, second;
  hub.listen({5}, first.handler());
  hub.listen({5}, second.handler());
  EXPECT_TRUE(hub.click(5));
  EXPECT_EQ(first.got.size(), 1u);
  EXPECT_TRUE(second.got.empty());
  EXPECT_TRUE(hub.click(5));
  EXPECT_EQ(first.got.size(), 1u);
  EXPECT_EQ(second.got.size(), 1u);
  EXPECT_FALSE(hub.click(5));
}

TEST(ClickHub, AHandlerMayListenAgainWhileItIsCalled) {
  // The menu loop waits for its next click from within its handling of the
  // last one; the hub must not hold its lock while it calls the handler.
  ClickHub hub;
  std::vector<std::uint32_t> got;
  ClickHub::Handler again = [&](std::uint32_t id) {
    got.push_back(id);
    if (got.size() < 3) hub.listen({1, 2}, again);
  };
  hub.listen({1, 2}, again);
  EXPECT_TRUE(hub.click(1));
  EXPECT_TRUE(hub.click(2));
  EXPECT_TRUE(hub.click(1));
  EXPECT_FALSE(hub.click(2));
  EXPECT_EQ(got, (std::vector<std::uint32_t>{1, 2, 1}));
}

}  // namespace
}  // namespace vorna::platform
