#pragma once
// The tray's ready handler: icon, tooltip and menu, then the launcher's
// long-lived tasks.
#include <functional>

namespace vorna {

// The ready handler for the tray facility, run on the owner thread; it holds a
// copy of `background` (true: do not open the program window at start) and of
// `startWatcher`, which starts the signal watcher. The handler sets the icon,
// its tooltip and the menu, then starts the startup task and the watcher, in
// this order; from then on the menu answers its clicks.
std::function<void()> onReady(bool background, std::function<void()> startWatcher);

}  // namespace vorna
