#pragma once
// The signals between launchers of one user session and the primary's exit.
#include <windows.h>

namespace vorna {

// The signal watcher: answers the named events "quit" and "open" on the owner
// thread until the launcher ends. "quit" logs and asks the tray to quit;
// "open" starts a task that makes sure the server answers and opens the
// window. When both are set the quit wins and the "open" is never answered;
// several "open" signals that come before the watcher looks again are
// answered once. Once the launcher is ending (platform/tray.h), an "open"
// is answered by nothing. Returns at once. A null event (one that could not be
// created) leaves both unanswered.
void watchSignals(HANDLE quit, HANDLE open);

// The exit handler, run once by the tray facility: stop the server, wait up
// to 10 s for the port to close, log "launcher stopped".
void onExit();

}  // namespace vorna
