#pragma once
// The owner thread's loop. One thread (the primary launcher's main thread)
// owns the tray window and waits at once on its window messages and on the
// kernel handles that the launcher watches: the named events of the other
// launchers and the server child. The wait itself orders what comes at the
// same moment: of the handles signalled together, the one watched first is
// answered first. No other thread waits for these handles.
//
// What an answer does must be short (a log line, a flag, starting a task):
// the loop answers nothing else while it runs. Whatever may block goes to a
// task (platform/task.h).
//
// An answer may be re-entered: a call that pumps sent messages
// (Shell_NotifyIconW, for one) can bring the end of the session and with it
// waitAnswering. A wait nested so passes over the watch whose callback runs:
// it is answered again, if signalled, once the callback has returned, and a
// handle of it closed during the callback ends it only at a wait after that.
#include <cstddef>
#include <functional>
#include <span>

namespace vorna::platform::owner {

// The most handles one watch may hold.
inline constexpr std::size_t kMaxWatchHandles = 8;

// Any thread. Watches `handles` from the owner thread: when one of them is
// signalled, `onSignalled` is called there with its index, the lowest of
// those signalled at that moment (as WaitForMultipleObjects reports it); the
// watch goes on while it returns true. Watches are looked at in the order
// they were made. The handles must stay open while the watch lasts (a capture
// of `onSignalled` may own them: it is destroyed when the watch ends). A watch
// whose wait fails (a handle closed under it) ends without a call; telling
// which watch was to blame takes no signal off another's handle. False when
// the watch cannot be made (a null handle, too many handles); then
// `onSignalled` is never called.
bool watch(std::span<void* const> handles, std::function<bool(std::size_t)> onSignalled);

// The owner thread: dispatches the thread's messages and answers the watches
// until WM_QUIT is read.
void run();

// The owner thread, while a message must not be answered yet (the end of
// the session, which waits for the exit handler): waits until `handle` is
// signalled, answering the watches meanwhile but no message.
void waitAnswering(void* handle);

// The owner thread, from inside a modal loop that dispatches only messages
// (an open popup menu): answers the watches signalled now, without waiting.
void answerSignalled();

}  // namespace vorna::platform::owner
