#include "app/instance.h"

#include "actions/window.h"
#include "core/log.h"
#include "platform/task.h"
#include "platform/tray.h"
#include "server/probe.h"
#include "server/supervisor.h"

namespace vorna {

void signalWatcher(HANDLE quit, HANDLE open) {
  const HANDLE events[] = {quit, open};
  for (;;) {
    // "quit" has the lower index, so when both are set the quit wins and the
    // pending "open" is never answered.
    const DWORD r = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    if (r == WAIT_OBJECT_0) {
      logf("quit requested by another program");
      platform::tray::quit();
      return;
    }
    if (r != WAIT_OBJECT_0 + 1) return;  // a failed wait (a missing event) ends the watcher
    startTask([] {
      if (ensureServer()) openWindow();
    });
  }
}

void onExit() {
  stopServer();
  waitPort(false, std::chrono::seconds(10));
  logf("launcher stopped");
}

}  // namespace vorna
