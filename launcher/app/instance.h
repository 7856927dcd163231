#pragma once
// The signals between launchers of one user session and the primary's exit.
#include <windows.h>

namespace vorna {

// The named auto-reset events, created by every launcher first thing after
// the layout. Written once by the main thread before any task starts; never
// closed (they go with the process).
HANDLE quitEvent();
HANDLE openEvent();

// Waits on "quit" and "open": "quit" logs and asks the tray to quit, "open"
// starts a task that makes sure the server answers and opens the window.
// Started as a task by the ready handler.
void signalWatcher();

// The exit handler, run once by the tray facility: stop the server, wait up
// to 10 s for the port to close, log "launcher stopped".
void onExit();

}  // namespace vorna
