#pragma once
// The one server child: started hidden with its environment and log files,
// tied to the launcher's life by a kill-on-close job object, watched by the
// owner loop (platform/owner_loop.h) and stopped when the launcher quits.
#include <string>

#include "platform/error.h"

namespace vorna {

// What the supervisor last saw of the server, published for whoever shows it.
enum class ServerState {
  starting,  // ensureServer started the server, or found it being started, and waits for it
  running,   // ensureServer found the port open
  stopped,   // the child ended without stopServer having been called
};

// Sets the one listener for state changes; it is called on whichever task saw
// the change. Set before any task that may call ensureServer starts; without
// one, the changes go unseen.
void onServerState(void (*listener)(ServerState));

// Creates the job object (primary launcher only, before any task starts).
// A failure is logged and never stops the start.
void makeJob();

// Makes sure that a server child exists or that something answers on the
// port; starts the child if neither holds. Starts one at a time (the start
// lock is held for the whole run, never on the owner thread); once
// stopServer has been called it starts nothing.
MaybeError startServer();

// Marks the stop as wanted and ends the job's processes and the child;
// does not wait for them.
void stopServer();

// True when the server answers on its port, already or after a start and a
// wait; false after it has told the user why (the call returns once the box
// is closed), and false without a word once stopServer has been called.
bool ensureServer();

// The last 8 lines of the server's error log that are not blank and not
// runtime warnings, joined with "\n".
std::string tailErrors();

}  // namespace vorna
