#include "app/instance.h"

#include <atomic>

#include "actions/window.h"
#include "core/log.h"
#include "platform/task.h"
#include "platform/tray.h"
#include "server/probe.h"
#include "server/supervisor.h"

namespace vorna {
namespace {

struct Signals {
  HANDLE quit;
  HANDLE open;
  std::atomic<bool> quitAnswered{false};
};

void answerQuit(Signals& s) {
  if (s.quitAnswered.exchange(true)) return;
  logf("quit requested by another program");
  platform::tray::quit();
}

void answerOpen() {
  startTask([] {
    if (ensureServer()) openWindow();
  });
}

}  // namespace

void watchSignals(HANDLE quit, HANDLE open) {
  if (!quit || !open) return;  // a wait on a missing event fails: nothing is answered

  // Signals set before the watcher began: one look at both, as one wait over
  // both reports them. "quit" has the lower index, so when both are set the
  // quit wins and the pending "open" is never answered.
  const HANDLE events[] = {quit, open};
  switch (WaitForMultipleObjects(2, events, FALSE, 0)) {
    case WAIT_OBJECT_0: {
      Signals once{quit, open};
      answerQuit(once);
      return;
    }
    case WAIT_OBJECT_0 + 1:
      answerOpen();
      break;
    case WAIT_TIMEOUT:
      break;
    default:
      return;  // a failed wait ends the watcher without a word
  }

  // From now on the pool's wait thread watches both events. Lives as long as
  // the process: the waits may fire until its end.
  auto* s = new Signals{quit, open};
  whenSignalled(quit, [s] {
    answerQuit(*s);
    return false;
  });
  whenSignalled(open, [s] {
    if (s->quitAnswered.load()) return false;
    // "quit" set as well: it wins, and this "open" goes unanswered.
    if (WaitForSingleObject(s->quit, 0) == WAIT_OBJECT_0) {
      answerQuit(*s);
      return false;
    }
    answerOpen();
    return true;
  });
}

void onExit() {
  stopServer();
  waitPort(false, std::chrono::seconds(10));
  logf("launcher stopped");
}

}  // namespace vorna
