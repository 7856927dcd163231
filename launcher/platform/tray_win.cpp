// The tray facility: a hidden top-level window on the main thread owns the
// notification icon and the popup menu. Other threads never touch the icon's
// image or tooltip themselves; they post the change, with its data, to the
// window, so changes from several tasks are applied one at a time in the
// order they were made.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <condition_variable>
#include <cwchar>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/handle.h"
#include "platform/owner_loop.h"
#include "platform/task.h"
#include "platform/text.h"
#include "platform/tray.h"
#include "platform/tray_bitmap.h"
#include "platform/tray_ico.h"
#include "platform/tray_text.h"
#include "platform/win_error.h"

namespace vorna::platform::tray {
namespace {

static_assert(kCallbackMessage == WM_APP + 1);
constexpr UINT kApplyMessage = WM_APP + 2;  // wParam: an owned Change*
constexpr UINT kEndMessage = WM_APP + 3;         // ends the event loop
constexpr UINT kQuitMessage = WM_APP + 4;        // quit, asked on another thread
constexpr UINT_PTR kRetryTimer = 1;
// While the menu is open, its modal loop dispatches messages only: this timer
// lets the owner loop's watches be answered meanwhile.
constexpr UINT_PTR kWatchTimer = 2;
constexpr UINT kWatchMs = 50;
// At sign-in the launcher may start before the shell has made the taskbar;
// the icon is tried again every second for a minute before the tray gives up.
constexpr UINT kRetryMs = 1000;
constexpr int kRetryLimit = 60;

struct Change {
  enum class Kind { icon, title, tooltip } kind;
  std::vector<std::uint8_t> ico;
  std::wstring text;
};

struct State {
  std::atomic<HWND> window{nullptr};
  UINT taskbarCreated = 0;
  std::function<void()> onReady;
  std::function<void()> onExit;

  // The menu and its items; main thread only.
  UniqueMenu menu;
  std::vector<MenuItem> items;

  // The icon's current look; main thread only.
  UniqueIcon icon;
  std::wstring tooltip;

  // Main thread only. Shell_NotifyIconW waits for the shell and meanwhile
  // dispatches messages sent to the window (the session's end), so these
  // are changed before the call, and no lock is held across it.
  bool iconShown = false;
  bool iconWanted = true;
  DWORD ownerThread = 0;
  bool readyStarted = false;
  bool menuOpen = false;
  int retries = 0;
  bool failed = false;

  std::atomic<bool> quitting{false};  // quit has been called
  std::atomic<bool> ending{false};    // quit or the session's end: no more menus
  std::mutex exitMu;
  std::condition_variable exitCv;
  bool exitStarted = false;
  bool exitDone = false;
  // Set once the exit handler has returned, for the owner thread's wait.
  UniqueHandle exitDoneEvent{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

// Never destroyed: tasks still running at the end of the process may use it.
State& state() {
  static State* s = new State;
  return *s;
}

void diagnose(const std::string& what, DWORD code) {
  try {
    OutputDebugStringW(toWide("tray: " + what + ": " + winErrorText(code) + "\n").c_str());
  } catch (...) {
  }
}

NOTIFYICONDATAW iconData(UINT flags) {
  State& s = state();
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = s.window.load();
  d.uID = kIconId;
  d.uFlags = flags;
  d.uCallbackMessage = kCallbackMessage;
  d.hIcon = s.icon.get();
  wcsncpy(d.szTip, s.tooltip.c_str(), kTooltipUnits - 1);
  return d;
}

// Main thread. Adds the icon with its current image and tooltip; when the
// shell still has it (a "TaskbarCreated" without a real restart), updates it.
bool showIcon() {
  State& s = state();
  if (!s.iconWanted) return false;
  NOTIFYICONDATAW d = iconData(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  const bool wasShown = s.iconShown;
  // Before the call: a session end dispatched inside it removes the icon,
  // and must know that there may be one to remove.
  s.iconShown = true;
  if (Shell_NotifyIconW(NIM_ADD, &d)) {
    // Removed for good meanwhile: the add may have reached the shell after
    // the delete did.
    if (!s.iconWanted) {
      s.iconShown = false;
      NOTIFYICONDATAW gone{};
      gone.cbSize = sizeof gone;
      gone.hWnd = d.hWnd;
      gone.uID = kIconId;
      Shell_NotifyIconW(NIM_DELETE, &gone);
      return false;
    }
    return true;
  }
  const DWORD err = GetLastError();
  s.iconShown = wasShown && s.iconWanted;
  if (s.iconShown && Shell_NotifyIconW(NIM_MODIFY, &d)) return true;
  SetLastError(err);
  return false;
}

// Main thread.
void updateIcon(UINT flags) {
  State& s = state();
  if (!s.iconShown || !s.iconWanted) return;
  NOTIFYICONDATAW d = iconData(flags);
  Shell_NotifyIconW(NIM_MODIFY, &d);
}

// Main thread; for good: the icon is never shown again.
void removeIcon() {
  State& s = state();
  s.iconWanted = false;
  if (!s.iconShown) return;
  s.iconShown = false;
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = s.window.load();
  d.uID = kIconId;
  Shell_NotifyIconW(NIM_DELETE, &d);
}

// Runs the exit handler unless it has run or is running; in the latter case
// waits until it has returned, so that no caller goes on (and no process
// ends) while the handler is half done.
void runExitOnce() {
  State& s = state();
  std::unique_lock lock(s.exitMu);
  if (s.exitStarted) {
    s.exitCv.wait(lock, [&] { return s.exitDone; });
    return;
  }
  s.exitStarted = true;
  lock.unlock();
  try {
    if (s.onExit) s.onExit();
  } catch (...) {
  }
  lock.lock();
  s.exitDone = true;
  s.exitCv.notify_all();
  if (s.exitDoneEvent) SetEvent(s.exitDoneEvent.get());
}

// Main thread, at the session's end: the exit handler runs to its end (or,
// already running, is waited for) before the message is answered, while the
// owner loop still answers its watches: a --stop that comes meanwhile is
// heard, and the server's end is logged.
void runExitAnswering() {
  State& s = state();
  if (!s.exitDoneEvent || !startTask(runExitOnce)) {
    runExitOnce();
    return;
  }
  owner::waitAnswering(s.exitDoneEvent.get());
}

void endLoop();

// Main thread: the rest of a quit.
void beginQuit() {
  EndMenu();
  removeIcon();
  // On a task: the owner loop goes on answering its watches while the exit
  // handler waits for the server to stop (its end is logged), and a session
  // end that comes meanwhile is still answered.
  const auto exitThenEnd = [] {
    runExitOnce();
    endLoop();
  };
  if (!startTask(exitThenEnd)) exitThenEnd();
}

void endLoop() {
  HWND w = state().window.load();
  // A full message queue refuses the post for a moment; the loop must still end.
  while (w && !PostMessageW(w, kEndMessage, 0, 0) && IsWindow(w)) Sleep(50);
}

// Main thread, before the next message is dispatched: the menu is complete
// before a click on the icon can be seen.
void startReady() {
  State& s = state();
  if (s.readyStarted) return;
  s.readyStarted = true;
  try {
    if (s.onReady) s.onReady();
  } catch (...) {
  }
}

// Main thread: the first add of the icon, tried until it works or the time is up.
void tryFirstIcon(HWND w) {
  State& s = state();
  if (s.readyStarted || s.failed) return;
  if (showIcon()) {
    KillTimer(w, kRetryTimer);
    startReady();
    return;
  }
  const DWORD err = GetLastError();
  if (s.retries == 0) SetTimer(w, kRetryTimer, kRetryMs, nullptr);
  if (++s.retries > kRetryLimit) {
    KillTimer(w, kRetryTimer);
    diagnose("the notification icon could not be added", err);
    s.failed = true;
    PostQuitMessage(0);
  }
}

// Main thread.
void apply(HWND w, const Change& c) {
  State& s = state();
  switch (c.kind) {
    case Change::Kind::icon: {
      const int px = trayIconPixels(w);
      HICON h = trayIconFrom(pickIcoImage(c.ico, px), px);
      // A missing or unreadable image leaves the icon empty but still there
      // and still clickable.
      UniqueIcon old(s.icon.release());
      s.icon.reset(h);
      updateIcon(NIF_ICON);
      break;
    }
    case Change::Kind::title:
      SetWindowTextW(w, c.text.c_str());
      break;
    case Change::Kind::tooltip:
      s.tooltip = c.text;
      updateIcon(NIF_TIP);
      break;
  }
}

// Main thread: the chosen item's action, by its command id.
void command(UINT id) {
  State& s = state();
  if (id == 0 || s.ending.load()) return;
  for (const MenuItem& item : s.items)
    if (item.id == id && item.onClick) {
      item.onClick();
      return;
    }
}

// Main thread: the popup menu at the pointer, and the action of its choice.
// The choice is the id TrackPopupMenuEx returns, never a WM_COMMAND: another
// program could post one of those to the window.
void showMenu(HWND w) {
  State& s = state();
  if (s.menuOpen || s.ending.load() || !s.menu || s.items.empty()) return;
  for (const MenuItem& item : s.items)
    if (item.checked)
      CheckMenuItem(s.menu.get(), item.id,
                    static_cast<UINT>(MF_BYCOMMAND | (item.checked() ? MF_CHECKED : MF_UNCHECKED)));
  POINT at{};
  GetCursorPos(&at);
  // Without the foreground the menu would not close when the user clicks
  // elsewhere.
  SetForegroundWindow(w);
  s.menuOpen = true;
  SetTimer(w, kWatchTimer, kWatchMs, nullptr);
  const UINT id = static_cast<UINT>(
      TrackPopupMenuEx(s.menu.get(),
                       TPM_LEFTALIGN | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD |
                           TPM_NONOTIFY,
                       at.x, at.y, w, nullptr));
  KillTimer(w, kWatchTimer);
  s.menuOpen = false;
  // Lets the window's thread leave the menu mode cleanly, so the next click
  // on the icon opens the menu again at once.
  PostMessageW(w, WM_NULL, 0, 0);
  command(id);
}

LRESULT handle(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  State& s = state();
  switch (msg) {
    case kCallbackMessage: {
      const UINT mouse = LOWORD(lp);
      if (mouse == WM_LBUTTONUP || mouse == WM_RBUTTONUP) showMenu(w);
      return 0;
    }
    case kApplyMessage: {
      std::unique_ptr<Change> c(reinterpret_cast<Change*>(wp));
      if (c) apply(w, *c);
      return 0;
    }
    case kQuitMessage:
      beginQuit();
      return 0;
    case kEndMessage:
      EndMenu();
      PostQuitMessage(0);
      return 0;
    case WM_TIMER:
      if (wp == kRetryTimer) tryFirstIcon(w);
      if (wp == kWatchTimer) owner::answerSignalled();
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wp) {
        s.ending = true;
        removeIcon();
        runExitAnswering();
        EndMenu();
        PostQuitMessage(0);
      }
      return 0;
    case WM_CLOSE:
      return 0;  // only quit and the end of the session end the tray
    default:
      break;
  }
  if (s.taskbarCreated != 0 && msg == s.taskbarCreated) {
    // Explorer has restarted (or the taskbar has just appeared at sign-in).
    if (!s.readyStarted) tryFirstIcon(w);
    else showIcon();
    return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

LRESULT CALLBACK windowProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  try {
    return handle(w, msg, wp, lp);
  } catch (...) {
    return 0;
  }
}

// NOLINTBEGIN(clang-analyzer-cplusplus.NewDeleteLeaks): the window procedure frees the change
void post(std::unique_ptr<Change> c) {
  HWND w = state().window.load();
  if (!w) return;
  if (PostMessageW(w, kApplyMessage, reinterpret_cast<WPARAM>(c.get()), 0)) (void)c.release();
}
// NOLINTEND(clang-analyzer-cplusplus.NewDeleteLeaks)

// A menu shows "&" as a mnemonic mark; titles are shown as given.
std::wstring menuText(std::string_view title) {
  std::wstring out;
  for (wchar_t ch : toWide(title)) {
    if (ch == L'&') out += L'&';
    out += ch;
  }
  return out;
}

}  // namespace

bool run(std::function<void()> onReady, std::function<void()> onExit) {
  State& s = state();
  s.onReady = std::move(onReady);
  s.onExit = std::move(onExit);
  s.taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&wc)) {
    diagnose("the window class could not be registered", GetLastError());
    return false;
  }
  // Top-level and hidden rather than message-only: only top-level windows
  // receive broadcasts such as "TaskbarCreated" and the session's end.
  HWND w = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                           nullptr, instance, nullptr);
  if (!w) {
    diagnose("the window could not be created", GetLastError());
    return false;
  }
  s.menu.reset(CreatePopupMenu());
  if (!s.menu) {
    diagnose("the menu could not be created", GetLastError());
    DestroyWindow(w);
    return false;
  }
  s.window = w;
  s.ownerThread = GetCurrentThreadId();
  // A process of higher integrity than the shell would otherwise never hear
  // that the taskbar was re-created.
  ChangeWindowMessageFilterEx(w, s.taskbarCreated, MSGFLT_ALLOW, nullptr);
  tryFirstIcon(w);

  owner::run();
  {
    std::unique_lock lock(s.exitMu);
    s.exitCv.wait(lock, [&] { return !s.exitStarted || s.exitDone; });
  }
  s.window = nullptr;
  DestroyWindow(w);
  return !s.failed;
}

bool ending() { return state().ending.load(); }

void quit() {
  State& s = state();
  if (s.quitting.exchange(true)) return;
  s.ending = true;  // no menu and no click from now on
  HWND w = s.window.load();
  if (!w) return;
  if (GetCurrentThreadId() == s.ownerThread) {
    beginQuit();
    return;
  }
  // A full message queue refuses the post for a moment; the quit must still come.
  while (!PostMessageW(w, kQuitMessage, 0, 0) && IsWindow(w)) Sleep(50);
}

void setIcon(std::span<const std::uint8_t> icoFile) {
  try {
    auto c = std::make_unique<Change>(Change{Change::Kind::icon, {}, {}});
    c->ico.assign(icoFile.begin(), icoFile.end());
    post(std::move(c));
  } catch (const std::bad_alloc&) {
  }
}

void setTitle(std::string_view title) {
  try {
    post(std::make_unique<Change>(Change{Change::Kind::title, {}, toWide(title)}));
  } catch (const std::bad_alloc&) {
  }
}

void setTooltip(std::string_view text) {
  try {
    const std::u16string cut = cutTooltip(utf8To16(text));
    post(std::make_unique<Change>(
        Change{Change::Kind::tooltip, {}, std::wstring(cut.begin(), cut.end())}));
  } catch (const std::bad_alloc&) {
  }
}

void setMenu(std::vector<MenuItem> items) {
  State& s = state();
  if (!s.items.empty() || !s.menu) return;
  HMENU m = s.menu.get();
  for (const MenuItem& item : items) {
    if (item.id == 0) {
      AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    const bool on = item.checked && item.checked();
    AppendMenuW(m, static_cast<UINT>(MF_STRING | (on ? MF_CHECKED : MF_UNCHECKED)), item.id,
                menuText(item.title).c_str());
  }
  s.items = std::move(items);
}

}  // namespace vorna::platform::tray
