#pragma once
// The notification-area (tray) facility: a hidden top-level window on the main
// thread that owns the icon and its popup menu.
//
//   run      blocks the calling (main) thread in the event loop. Creates the
//            window, the icon and the empty menu; once all three exist it
//            starts onReady as a task of its own. A click on the icon before
//            onReady has returned opens the menu once it has, so the menu
//            shown is always complete. Returns after the loop has
//            ended and, if the exit handler ran, after it returned. Returns
//            false when the window, icon or menu could not be created (then
//            onReady never runs).
//   quit     any thread, any number of times; only the first call acts: it
//            removes the icon, runs onExit on the calling thread unless it has
//            already run, and ends the loop.
//   A session end (WM_ENDSESSION) removes the icon and runs onExit on the main
//   thread, unless it has already run, before the message is answered; then
//   the loop ends, should Windows not end the process first. onExit runs at
//   most once in the life of the process; a thread that finds it running
//   waits until it has returned.
//   When the taskbar is not there yet (at sign-in), the icon is tried again
//   every second for a minute, and whenever "TaskbarCreated" arrives.
//
// Item handles are owned by the facility and live until the process ends.
// Clicks are never queued: a click reaches a listener only if one waits for
// that item at the moment of the click; otherwise it is dropped.
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace vorna::platform::tray {

struct Item;

bool run(std::function<void()> onReady, std::function<void()> onExit);
void quit();

// May be called from any thread once onReady has been called; calls are
// serialized on the event loop and the last one wins.
void setIcon(std::span<const std::uint8_t> icoFile);
void setTitle(std::string_view title);
// The tooltip is cut to 127 UTF-16 units plus the terminating zero, never
// between the two halves of a surrogate pair.
void setTooltip(std::string_view text);

Item* addItem(std::string_view title, std::string_view tooltip);
Item* addCheckItem(std::string_view title, std::string_view tooltip, bool checked);
void addSeparator();

bool checked(Item* item);
void check(Item* item);
void uncheck(Item* item);

// Hands the next click on one of the items to `onClick`, once, on a task of
// its own (the event loop never waits for it). To hear another click, call
// again; a click that comes before that is dropped.
void nextClick(std::span<Item* const> items, std::function<void(Item*)> onClick);

// The window class of the facility's hidden window, for tests that look for it.
inline constexpr wchar_t kWindowClass[] = L"VornaLauncherTray";

// The icon as the shell knows it: the hidden window, this uID and this
// callback message (WM_APP + 1). The shell reports mouse events on the icon
// with lParam = the mouse message (WM_LBUTTONUP, WM_RBUTTONUP ...), so a test
// that posts the same message opens the menu as a click on the icon does.
inline constexpr unsigned kIconId = 1;
inline constexpr unsigned kCallbackMessage = 0x8000 + 1;

}  // namespace vorna::platform::tray
