#pragma once
// The notification-area (tray) facility: a hidden top-level window on the
// owner thread (the main thread) that owns the icon and its popup menu.
//
//   run      blocks the calling (main) thread in the owner loop
//            (platform/owner_loop.h). Creates the window, the icon and the
//            empty menu; once all three exist it calls onReady on this
//            thread, before any message is dispatched, so the menu is built
//            before a click on the icon can be seen. Returns after the loop
//            has ended and, if the exit handler ran, after it returned.
//            Returns false when the window, icon or menu could not be created
//            (then onReady never runs).
//   quit     any thread, any number of times; only the first call acts: it
//            closes an open menu, removes the icon and ends the loop once the
//            exit handler has run on a task of its own (unless it has already
//            run); the owner loop meanwhile still answers its watches, but
//            the menu no longer opens and no click is handled.
//   A session end (WM_ENDSESSION) removes the icon and runs onExit on a task,
//   unless it has already run, while the main thread waits for it answering
//   the owner loop's watches (owner::waitAnswering); the message is answered
//   only once onExit has returned (on the main thread itself when no task
//   can be had). Then the loop ends, should Windows not end the process
//   first. onExit runs at most once in the life of the process; a thread
//   that finds it running waits until it has returned.
//   When the taskbar is not there yet (at sign-in), the icon is tried again
//   every second for a minute, and whenever "TaskbarCreated" arrives.
//
// The menu is a table of items given once. A choice reaches its item's
// onClick on the owner thread, by the command id that the menu returns; it
// must be short, and anything that may block goes to a task. While the menu
// is open the owner loop's watches are still answered.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::platform::tray {

bool run(std::function<void()> onReady, std::function<void()> onExit);
void quit();
// Any thread: true once quit has been called or the session's end has come.
bool ending();

// May be called from any thread once onReady has been called; calls are
// serialized on the event loop and the last one wins.
void setIcon(std::span<const std::uint8_t> icoFile);
void setTitle(std::string_view title);
// The tooltip is cut to 127 UTF-16 units plus the terminating zero, never
// between the two halves of a surrogate pair.
void setTooltip(std::string_view text);

// One entry of the menu. A Windows menu shows no tooltip for an item, so an
// item has none.
struct MenuItem {
  unsigned id = 0;                // the command id, from 1; 0 makes a separator
  std::string title;              // shown as given ("&" is not a mnemonic mark)
  std::function<bool()> checked;  // a check item: read each time the menu opens
  std::function<void()> onClick;  // the owner thread, when the item is chosen
};

// The owner thread (onReady), once: the menu's entries, top to bottom.
void setMenu(std::vector<MenuItem> items);

// The window class of the facility's hidden window, for tests that look for it.
inline constexpr wchar_t kWindowClass[] = L"VornaLauncherTray";

// The icon as the shell knows it: the hidden window, this uID and this
// callback message (WM_APP + 1). The shell reports mouse events on the icon
// with lParam = the mouse message (WM_LBUTTONUP, WM_RBUTTONUP ...), so a test
// that posts the same message opens the menu as a click on the icon does.
inline constexpr unsigned kIconId = 1;
inline constexpr unsigned kCallbackMessage = 0x8000 + 1;

}  // namespace vorna::platform::tray
