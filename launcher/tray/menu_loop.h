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

// Starts the menu loop and returns: one click at a time is handled, each on a
// task, until "Stop and exit" has asked the tray to quit. Between clicks no
// thread waits; the tray hands the next click over when it comes.
void menuLoop(MenuItems items);

}  // namespace vorna
