// PLACEHOLDER until the tray menu lands: a ready handler that only starts the
// signal watcher. Delete with the menu's arrival.
#include "app/instance.h"
#include "core/task.h"
#include "tray/ready.h"

namespace vorna {
std::function<void()> onReady(bool) {
  return [] { startTask(signalWatcher); };
}
}  // namespace vorna
