#pragma once
// The signals between launchers of one user session and the primary's exit.
#include <windows.h>

namespace vorna {

// Waits on the named events "quit" and "open": "quit" logs and asks the tray
// to quit, "open" starts a task that makes sure the server answers and opens
// the window. Started as a task by the ready handler. A null event (one that
// could not be created) ends the watcher at once, without a word.
void signalWatcher(HANDLE quit, HANDLE open);

// The exit handler, run once by the tray facility: stop the server, wait up
// to 10 s for the port to close, log "launcher stopped".
void onExit();

}  // namespace vorna
