#pragma once
// A rendezvous for menu clicks: a click goes to a thread that is waiting for
// that item at that moment, or nowhere. Nothing is queued, so a click made
// while nobody listens can never surprise a later waiter.
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <span>

namespace vorna::platform {

class ClickHub {
 public:
  // Blocks, with no time limit, until one of `ids` is clicked; returns it.
  std::uint32_t wait(std::span<const std::uint32_t> ids);

  // Hands the click to the longest-waiting thread that waits for `id`;
  // false (the click is dropped) when no thread does.
  bool click(std::uint32_t id);

 private:
  struct Waiter {
    std::span<const std::uint32_t> ids;
    bool served = false;
    std::uint32_t got = 0;
  };
  std::mutex mu_;
  std::condition_variable cv_;
  std::list<Waiter*> waiters_;  // oldest first
};

}  // namespace vorna::platform
