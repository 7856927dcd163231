#include "platform/click_hub.h"

#include <algorithm>

namespace vorna::platform {

std::uint32_t ClickHub::wait(std::span<const std::uint32_t> ids) {
  Waiter me{ids};
  std::unique_lock lock(mu_);
  const auto pos = waiters_.insert(waiters_.end(), &me);
  cv_.wait(lock, [&] { return me.served; });
  waiters_.erase(pos);
  return me.got;
}

bool ClickHub::click(std::uint32_t id) {
  std::lock_guard lock(mu_);
  for (Waiter* w : waiters_) {
    // A served waiter has not yet woken to leave the list; it must not take a
    // second click meanwhile.
    if (w->served || std::find(w->ids.begin(), w->ids.end(), id) == w->ids.end()) continue;
    w->served = true;
    w->got = id;
    cv_.notify_all();
    return true;
  }
  return false;
}

}  // namespace vorna::platform
