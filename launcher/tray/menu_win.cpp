/*
 * Builds the tray menu, pairing each command with the callback that its click runs. Callbacks that
 * need the server, the shell or a backup only start a task and return; the auto-start toggle and
 * quit do their work directly.
 */
#include "tray/menu.h"

#include <memory>
#include <string>

#include "actions/autostart.h"
#include "actions/backup.h"
#include "actions/window.h"
#include "core/layout.h"
#include "core/names.h"
#include "core/settings.h"
#include "platform/task.h"
#include "server/supervisor.h"

namespace vorna {
namespace {

namespace tray = platform::tray;

// ensureServer may wait for the port or for the user to close an error box, so it runs in a task.
// When it returns false the user has already been told, and no window opens.
void openProgramWindow() {
  startTask([] {
    if (ensureServer()) openWindow();
  });
}

void openInWebBrowser() {
  startTask([] {
    if (ensureServer()) shellOpen(url());
  });
}

}  // namespace

std::vector<tray::MenuItem> menuItems() {
  const std::string app(settings::appName);
  // The mark of "Start when Windows starts"; only the owner thread reads or
  // flips it. It flips whatever the registry write did.
  auto autoStart = std::make_shared<bool>(autoStartOn());
  const tray::MenuItem separator{};
  return {
      {kOpenCommand, "Open " + app, nullptr, openProgramWindow},
      {kBrowserCommand, "Open in web browser", nullptr, openInWebBrowser},
      separator,
      {kBackupCommand, "Back up now", nullptr, [] { startTask(backup); }},
      {kFolderCommand, "Open data folder", nullptr,
       [] { startTask([] { shellOpen(layout().dataDir); }); }},
      separator,
      {kAutoStartCommand, "Start when Windows starts", [autoStart] { return *autoStart; },
       [autoStart] {
         // Both lines read the old mark: from false, setAutoStart gets true and the mark then
         // becomes true. Flipping first would pass the opposite value.
         setAutoStart(!*autoStart);
         *autoStart = !*autoStart;
       }},
      separator,
      {kQuitCommand, "Stop and exit", nullptr, [] { tray::quit(); }},
  };
}

}  // namespace vorna
