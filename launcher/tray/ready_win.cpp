#include "tray/ready.h"

#include <string>

#include "actions/autostart.h"
#include "actions/window.h"
#include "core/layout.h"
#include "core/names.h"
#include "core/settings.h"
#include "platform/task.h"
#include "platform/tray.h"
#include "resources/tray_icon.h"
#include "server/notices.h"
#include "server/supervisor.h"
#include "tray/menu_loop.h"

namespace vorna {

namespace tray = platform::tray;

namespace {

// The server's state, as the icon's tooltip shows it.
void showServerState(ServerState state) {
  const std::string_view app = settings::appName;
  switch (state) {
    case ServerState::starting:
      tray::setTooltip(startingTooltip(app));
      break;
    case ServerState::running:
      tray::setTooltip(runningTooltip(app, url()));
      break;
    case ServerState::stopped:
      tray::setTooltip(stoppedTooltip(app));
      break;
  }
}

}  // namespace

std::function<void()> onReady(bool background, std::function<void()> startWatcher) {
  return [background, startWatcher = std::move(startWatcher)] {
    const std::string app(settings::appName);
    tray::setIcon(resources::trayIcon());
    tray::setTitle(app);
    tray::setTooltip(startingTooltip(app));
    onServerState(showServerState);

    MenuItems m{};
    m.open = tray::addItem("Open " + app, "Open the program window");
    m.browser = tray::addItem("Open in web browser", url());
    tray::addSeparator();
    m.backup = tray::addItem("Back up now", "Save a copy of your books to Documents");
    m.folder = tray::addItem("Open data folder", layout().dataDir);
    tray::addSeparator();
    m.autoStart = tray::addCheckItem("Start when Windows starts",
                                     "Runs in the background after you sign in to Windows",
                                     autoStartOn());
    tray::addSeparator();
    m.quit = tray::addItem("Stop and exit", "Stop " + app + " on this computer");

    startTask([background] {
      if (ensureServer() && !background) openWindow();
    });
    startWatcher();
    menuLoop(m);
  };
}

}  // namespace vorna
