#pragma once
// The menu loop: turns clicks on the tray menu into the launcher's actions.
#include "platform/tray.h"

namespace vorna {

// The six items of the tray menu that do something, as the tray returned them.
struct MenuItems {
  platform::tray::Item* open;
  platform::tray::Item* browser;
  platform::tray::Item* backup;
  platform::tray::Item* folder;
  platform::tray::Item* autoStart;
  platform::tray::Item* quit;
};

// Waits for one click at a time and acts on it, until "Stop and exit" has
// asked the tray to quit. Run on a task of its own.
void menuLoop(MenuItems items);

}  // namespace vorna
