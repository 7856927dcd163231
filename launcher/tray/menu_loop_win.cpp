#include "tray/menu_loop.h"

#include <array>

#include "actions/autostart.h"
#include "actions/backup.h"
#include "actions/window.h"
#include "core/layout.h"
#include "core/names.h"
#include "platform/task.h"
#include "server/supervisor.h"

namespace vorna {
namespace {

namespace tray = platform::tray;

void awaitClick(const MenuItems& m);

void handleClick(const MenuItems& m, tray::Item* clicked) {
  if (clicked == m.quit) {
    tray::quit();
    return;  // the loop ends: no further click is heard
  }
  // Only short actions run here: a click that comes before the loop listens
  // again is lost, so anything that may wait on the server, a browser or a
  // child process gets a task of its own.
  if (clicked == m.autoStart) {
    // The mark follows the click, whatever the registry write did.
    const bool on = !tray::checked(m.autoStart);
    setAutoStart(on);
    on ? tray::check(m.autoStart) : tray::uncheck(m.autoStart);
  } else if (clicked == m.folder) {
    shellOpen(layout().dataDir);
  } else if (clicked == m.backup) {
    startTask(backup);
  } else if (clicked == m.browser) {
    startTask([] {
      if (ensureServer()) shellOpen(url());
    });
  } else if (clicked == m.open) {
    startTask([] {
      if (ensureServer()) openWindow();
    });
  }
  awaitClick(m);
}

void awaitClick(const MenuItems& m) {
  const std::array<tray::Item*, 6> items{m.open, m.browser, m.backup, m.folder, m.autoStart, m.quit};
  tray::nextClick(items, [m](tray::Item* clicked) { handleClick(m, clicked); });
}

}  // namespace

void menuLoop(MenuItems items) { awaitClick(items); }

}  // namespace vorna
