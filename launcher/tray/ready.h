#pragma once
// The tray's ready handler: icon, tooltip and menu, then the launcher's
// long-lived tasks.
#include <functional>

namespace vorna {

// The ready handler for the tray facility; it holds a copy of `background`
// (true: do not open the program window at start) and of `startWatcher`, which
// starts the signal watcher. The handler starts, in this order, the startup
// task, the watcher and the menu loop.
std::function<void()> onReady(bool background, std::function<void()> startWatcher);

}  // namespace vorna
