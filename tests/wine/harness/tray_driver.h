#pragma once
// Driving the launcher's tray from outside, as the shell and the user do:
// its hidden window, its icon in Explorer's taskbar, the icon's tooltip, the
// popup menu, a re-created taskbar, the end of the session, and a picture of
// the screen. The helpers that open a menu, move the pointer or take a
// picture take the screen's turn first (screen_turn.h).
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "harness/screen_turn.h"

namespace vorna::test {

// The launcher's hidden tray window (class kWindowClass) in the process, or
// nullptr; the wait gives nullptr on time-out.
HWND trayWindow(DWORD pid);
HWND waitTrayWindow(DWORD pid, Ms timeout);

// True while the shell holds an icon for the window (uID kIconId). Asks the
// shell to modify the icon with nothing to change, so it leaves it as it is.
bool trayIconShown(HWND window);
bool waitTrayIconGone(HWND window, Ms timeout);

// An icon shown in the taskbar: its tooltip text and where it is on the
// screen. Explorer keeps one tooltip control per icon; Explorer's own memory
// holds the texts, read here through a buffer placed in its process.
struct TrayTip {
  std::string text;
  RECT screen{};
};
std::vector<TrayTip> trayTips();
// The first shown icon whose tooltip equals text (or starts with it).
std::optional<TrayTip> findTrayTip(const std::string& text, bool prefix = false);
bool waitTrayTip(const std::string& text, Ms timeout, bool prefix = false);

// Rests the X pointer on the icon (xdotool) and reads the tooltip that
// Explorer then shows; nullopt when none appears.
std::optional<std::string> hoverTooltip(const TrayTip& icon, Ms timeout = 15s);

// Puts the X pointer, and with it Windows' cursor, at a point of the screen;
// true once GetCursorPos reports it. SetCursorPos alone does not last: the
// next X event that reports the X pointer (a window of another program
// appearing under it) moves the cursor back to where the X pointer rests.
bool placePointer(POINT at);

// A real click of the X pointer (xdotool) at the middle of the icon:
// button 1 left, 3 right.
bool clickTrayIcon(const TrayTip& icon, int button);

// Opens the menu as a click on the icon does: posts the icon's callback
// message with the mouse message (WM_RBUTTONUP or WM_LBUTTONUP) to the
// window. Returns the open menu (class #32768) of the process, or nullptr.
HWND openTrayMenu(HWND window, UINT mouseMessage = WM_RBUTTONUP, Ms timeout = 5s);
// The visible popup menu of the process, or nullptr.
HWND openMenuOf(DWORD pid);
// Chooses the nth item of the open menu (1 = the first; separators are not
// counted), with the keys a user would press.
void chooseMenuItem(HWND menu, int n);
// Opens the menu with a click on the icon, chooses the nth item and waits
// until the menu has closed.
bool clickMenu(HWND window, int n);
// Closes the open menu without a choice.
void dismissMenu(HWND menu);

// The menu's items, in the order of the menu, numbered for chooseMenuItem.
namespace menu {
inline constexpr int open = 1;
inline constexpr int browser = 2;
inline constexpr int backup = 3;
inline constexpr int folder = 4;
inline constexpr int autoStart = 5;
inline constexpr int quit = 6;
}  // namespace menu

// Removes the window's icon from the taskbar, as a crashing Explorer loses it.
bool deleteTrayIcon(HWND window);
// Broadcasts "TaskbarCreated" as a restarted Explorer does (Wine's never
// does).
void broadcastTaskbarCreated();

// Ends the session for the window as Windows does at sign-out:
// WM_QUERYENDSESSION, then WM_ENDSESSION (TRUE), each sent and waited for.
// True when the window answered both within the time.
bool endSession(HWND window, Ms timeout);

// Runs a shell command line on the Linux side (through Wine's start /unix)
// and waits for it; true when it could be started.
bool runUnix(const std::string& shellCommand, Ms timeout = 30s);

// The folder for the pictures and other files that a test keeps for people
// to look at (a Linux path under the build tree).
std::string artifactsDir();
// A PNG picture of the whole X screen, written to artifactsDir()/fileName;
// true when the file exists afterwards.
bool screenshot(const std::string& fileName);
// The same of one top-level window alone, from its own X window: under Wine
// a box of a thread busy with other work (NSIS's installing thread) shows
// black in a picture of the screen, and drawn in its own.
bool windowScreenshot(const std::string& fileName, HWND window);

}  // namespace vorna::test
