#include "platform/click_hub.h"

#include <algorithm>
#include <utility>

namespace vorna::platform {

void ClickHub::listen(std::vector<std::uint32_t> ids, Handler handler) {
  std::lock_guard lock(mu_);
  listeners_.push_back(Listener{std::move(ids), std::move(handler)});
}

bool ClickHub::click(std::uint32_t id) {
  Handler served;
  {
    std::lock_guard lock(mu_);
    const auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
      return std::find(l.ids.begin(), l.ids.end(), id) != l.ids.end();
    });
    if (it == listeners_.end()) return false;
    // Taken off the list before its handler runs: it never takes a second click.
    served = std::move(it->handler);
    listeners_.erase(it);
  }
  if (served) served(id);
  return true;
}

}  // namespace vorna::platform
