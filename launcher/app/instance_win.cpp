#include "app/instance.h"

#include "actions/window.h"
#include "core/log.h"
#include "platform/owner_loop.h"
#include "platform/task.h"
#include "platform/tray.h"
#include "server/probe.h"
#include "server/supervisor.h"

namespace vorna {

void watchSignals(HANDLE quit, HANDLE open) {
  if (!quit || !open) return;  // a wait on a missing event fails: nothing is answered
  // One watch over both, "quit" first: when both are set, the wait reports
  // "quit" and the watch ends, so the pending "open" is never answered.
  // Signals set before the watch began are seen by its first wait.
  void* const events[] = {quit, open};
  platform::owner::watch(events, [](std::size_t which) {
    if (which == 0) {
      logf("quit requested by another program");
      platform::tray::quit();
      return false;
    }
    // Once the launcher is ending (a quit from the menu, the session's end),
    // an "open" is answered by nothing; a later "quit" still is.
    if (platform::tray::ending()) return true;
    startTask([] {
      if (ensureServer() && !platform::tray::ending()) openWindow();
    });
    return true;
  });
}

void onExit() {
  stopServer();
  waitPort(false, std::chrono::seconds(10));
  logf("launcher stopped");
}

}  // namespace vorna
