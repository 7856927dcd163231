/*
 * Builds the handler that dresses the tray and then leaves the server start and the program window
 * to a task of their own. The tooltip follows the server through a listener, showServerState,
 * registered before that task begins.
 */
#include "tray/ready.h"

#include <string>

#include "actions/window.h"
#include "core/names.h"
#include "core/settings.h"
#include "platform/task.h"
#include "platform/tray.h"
#include "resources/tray_icon.h"
#include "server/server_texts.h"
#include "server/supervisor.h"
#include "tray/menu.h"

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
    // Set up ahead of the startup task, so that a state change during ensureServer finds its
    // listener.
    onServerState(showServerState);

    tray::setMenu(menuItems());

    startTask([background] {
      // The server is ensured in both modes; with background true only the window is left out.
      if (ensureServer() && !background) openWindow();
    });
    startWatcher();
  };
}

}  // namespace vorna
