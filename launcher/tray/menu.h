#pragma once
// The tray menu: its nine entries, top to bottom, and what a choice of each
// does.
#include <vector>

#include "platform/tray.h"

namespace vorna {

// The menu's command ids, in the order of the menu.
enum MenuCommand : unsigned {
  kOpenCommand = 1,
  kBrowserCommand,
  kBackupCommand,
  kFolderCommand,
  kAutoStartCommand,
  kQuitCommand,
};

// The menu as the tray shows it. Reads the Run value once, for the first check
// mark of "Start when Windows starts"; from then on the mark follows the
// clicks alone. The actions run on the owner thread: the Run value is written
// there, and whatever may wait (the server, a browser, the shell, a backup)
// goes to a task of its own, so the next choice is answered at once.
std::vector<platform::tray::MenuItem> menuItems();

}  // namespace vorna
