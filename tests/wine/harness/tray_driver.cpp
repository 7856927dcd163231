#include "harness/tray_driver.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdlib>
#include <thread>

#include "harness/screen_turn.h"
#include "platform/text.h"
#include "platform/tray.h"

namespace vorna::test {

using platform::toUtf8;
using platform::toWide;
using platform::UniqueHandle;
namespace tray = platform::tray;

namespace {

std::string env(const char* name) {
  const wchar_t* v = _wgetenv(toWide(name).c_str());
  return v ? toUtf8(v) : std::string();
}

// A single-quoted word for /bin/sh.
std::string shQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::wstring className(HWND h) {
  wchar_t cls[256];
  const int n = GetClassNameW(h, cls, 256);
  return n > 0 ? std::wstring(cls, static_cast<std::size_t>(n)) : std::wstring();
}

std::vector<HWND> windowsOfClass(const std::wstring& cls) {
  struct Ctx {
    std::wstring cls;
    std::vector<HWND> found;
  } ctx{cls, {}};
  EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        auto* c = reinterpret_cast<Ctx*>(lp);
        if (className(h) == c->cls) c->found.push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&ctx));
  return ctx.found;
}

// Memory in another process, freed when the owner goes.
class RemoteBuffer {
 public:
  RemoteBuffer(HANDLE process, std::size_t size)
      : process_(process),
        at_(static_cast<char*>(
            VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))) {}
  ~RemoteBuffer() {
    if (at_) VirtualFreeEx(process_, at_, 0, MEM_RELEASE);
  }
  RemoteBuffer(const RemoteBuffer&) = delete;
  RemoteBuffer& operator=(const RemoteBuffer&) = delete;
  char* at() const { return at_; }
  bool write(std::size_t offset, const void* data, std::size_t n) const {
    return WriteProcessMemory(process_, at_ + offset, data, n, nullptr) != 0;
  }
  bool read(std::size_t offset, void* data, std::size_t n) const {
    return ReadProcessMemory(process_, at_ + offset, data, n, nullptr) != 0;
  }

 private:
  HANDLE process_;
  char* at_;
};

NOTIFYICONDATAW iconKey(HWND window) {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = window;
  d.uID = tray::kIconId;
  return d;
}

}  // namespace

HWND trayWindow(DWORD pid) {
  auto found = topWindowsOf(pid, tray::kWindowClass);
  return found.empty() ? nullptr : found.front();
}

HWND waitTrayWindow(DWORD pid, Ms timeout) {
  HWND w = nullptr;
  waitUntil([&] { return (w = trayWindow(pid)) != nullptr; }, timeout);
  return w;
}

bool trayIconShown(HWND window) {
  NOTIFYICONDATAW d = iconKey(window);
  d.uFlags = 0;
  return Shell_NotifyIconW(NIM_MODIFY, &d) != 0;
}

bool waitTrayIconGone(HWND window, Ms timeout) {
  return waitUntil([&] { return !trayIconShown(window); }, timeout);
}

std::vector<TrayTip> trayTips() {
  std::vector<TrayTip> tips;
  HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
  if (!taskbar) return tips;
  DWORD explorer = 0;
  GetWindowThreadProcessId(taskbar, &explorer);
  UniqueHandle process(
      OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, explorer));
  if (!process) return tips;
  constexpr std::size_t textUnits = 1024;
  RemoteBuffer buf(process.get(), sizeof(TTTOOLINFOW) + textUnits * sizeof(wchar_t));
  if (!buf.at()) return tips;
  for (HWND tip : windowsOfClass(L"tooltips_class32")) {
    DWORD owner = 0;
    GetWindowThreadProcessId(tip, &owner);
    if (owner != explorer) continue;
    DWORD_PTR count = 0;
    if (!SendMessageTimeoutW(tip, TTM_GETTOOLCOUNT, 0, 0, SMTO_ABORTIFHUNG, 2000, &count)) continue;
    for (DWORD_PTR i = 0; i < count; ++i) {
      TTTOOLINFOW ti{};
      ti.cbSize = sizeof ti;
      ti.lpszText = reinterpret_cast<LPWSTR>(buf.at() + sizeof ti);
      const wchar_t zero[1] = {0};
      if (!buf.write(0, &ti, sizeof ti) || !buf.write(sizeof ti, zero, sizeof zero)) continue;
      DWORD_PTR ok = 0;
      SendMessageTimeoutW(tip, TTM_ENUMTOOLSW, i, reinterpret_cast<LPARAM>(buf.at()),
                          SMTO_ABORTIFHUNG, 2000, &ok);
      if (!ok) continue;
      TTTOOLINFOW back{};
      buf.read(0, &back, sizeof back);
      // Explorer keeps the tooltip controls of removed icons, with no place
      // on the taskbar; only tools with a place belong to shown icons.
      if (IsRectEmpty(&back.rect)) continue;
      std::wstring text(textUnits, L'\0');
      buf.read(sizeof ti, text.data(), (textUnits - 1) * sizeof(wchar_t));
      text.resize(wcslen(text.c_str()));
      TrayTip t;
      t.text = toUtf8(text);
      t.screen = back.rect;
      MapWindowPoints(back.hwnd, nullptr, reinterpret_cast<POINT*>(&t.screen), 2);
      tips.push_back(std::move(t));
    }
  }
  return tips;
}

std::optional<TrayTip> findTrayTip(const std::string& text, bool prefix) {
  for (auto& t : trayTips())
    if (prefix ? t.text.rfind(text, 0) == 0 : t.text == text) return t;
  return std::nullopt;
}

bool waitTrayTip(const std::string& text, Ms timeout, bool prefix) {
  return waitUntil([&] { return findTrayTip(text, prefix).has_value(); }, timeout, 100ms);
}

bool runUnix(const std::string& shellCommand, Ms timeout) {
  wchar_t sys[MAX_PATH];
  GetSystemDirectoryW(sys, MAX_PATH);
  std::string cmd = "\"";
  cmd += toUtf8(sys);
  cmd += "\\start.exe\" /wait /unix /bin/sh -c \"";
  for (char c : shellCommand) {
    if (c == '"') cmd += "\\\"";
    else cmd += c;
  }
  cmd += "\"";
  std::wstring w = toWide(cmd);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!createProcess(nullptr, w.data(), FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
    return false;
  CloseHandle(pi.hThread);
  UniqueHandle p(pi.hProcess);
  WaitForSingleObject(p.get(), static_cast<DWORD>(timeout.count()));
  return true;
}

namespace {
POINT middle(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

std::string xdotool(const std::string& args) {
  return "DISPLAY=${DISPLAY:-:0} xdotool " + args;
}

// The tooltip control that Explorer shows right now, if any.
std::optional<std::string> shownTooltip() {
  for (HWND tip : windowsOfClass(L"tooltips_class32")) {
    if (!IsWindowVisible(tip)) continue;
    wchar_t text[512] = {0};
    DWORD_PTR n = 0;
    SendMessageTimeoutW(tip, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        2000, &n);
    if (n > 0) return toUtf8(std::wstring(text, n));
  }
  return std::nullopt;
}
}  // namespace

std::optional<std::string> hoverTooltip(const TrayTip& icon, Ms timeout) {
  takeScreenTurn();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::optional<std::string> text;
  // A tooltip shows after the pointer has moved onto the tool and rested
  // there. While another program has a menu open, the menu takes the
  // pointer's moves; so the pointer comes again, off and back onto the icon.
  // Launchers of tests running beside this one add and remove icons, which
  // moves this one along the taskbar: each try looks up where it is now, and
  // any other text (the tooltip of an icon that was under the pointer, and
  // may be gone by now) means the pointer missed.
  while (std::chrono::steady_clock::now() < deadline) {
    const auto now = findTrayTip(icon.text);
    const POINT p = middle(now ? now->screen : icon.screen);
    runUnix(xdotool("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y - 40) +
                    " sleep 0.2 mousemove " + std::to_string(p.x - 2) + " " +
                    std::to_string(p.y - 2) + " sleep 0.2 mousemove " + std::to_string(p.x) +
                    " " + std::to_string(p.y)));
    waitUntil([&] { return (text = shownTooltip()).has_value(); }, 3s, 100ms);
    if (text == icon.text) break;
  }
  return text;
}

bool placePointer(POINT at) {
  takeScreenTurn();
  runUnix(xdotool("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y)));
  SetCursorPos(at.x, at.y);
  return waitUntil(
      [&] {
        POINT now{};
        return GetCursorPos(&now) && now.x == at.x && now.y == at.y;
      },
      5s, 50ms);
}

bool clickTrayIcon(const TrayTip& icon, int button) {
  takeScreenTurn();
  const POINT p = middle(icon.screen);
  return runUnix(xdotool("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) +
                         " sleep 0.2 click " + std::to_string(button)));
}

HWND openMenuOf(DWORD pid) {
  for (HWND h : topWindowsOf(pid, L"#32768"))
    if (IsWindowVisible(h)) return h;
  return nullptr;
}

HWND openTrayMenu(HWND window, UINT mouseMessage, Ms timeout) {
  takeScreenTurn();
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  PostMessageW(window, tray::kCallbackMessage, tray::kIconId, static_cast<LPARAM>(mouseMessage));
  HWND menu = nullptr;
  waitUntil([&] { return (menu = openMenuOf(pid)) != nullptr; }, timeout);
  return menu;
}

namespace {
void key(HWND menu, WPARAM vk) {
  PostMessageW(menu, WM_KEYDOWN, vk, 1);
  PostMessageW(menu, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
}
}  // namespace

void chooseMenuItem(HWND menu, int n) {
  // No item is selected when the menu opens; each Down moves to the next
  // item, passing over separators.
  for (int i = 0; i < n; ++i) key(menu, VK_DOWN);
  key(menu, VK_RETURN);
}

bool clickMenu(HWND window, int n) {
  HWND menu = openTrayMenu(window);
  if (!menu) return false;
  chooseMenuItem(menu, n);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return waitUntil([&] { return openMenuOf(pid) == nullptr; }, 5s);
}

void dismissMenu(HWND menu) { key(menu, VK_ESCAPE); }

bool deleteTrayIcon(HWND window) {
  NOTIFYICONDATAW d = iconKey(window);
  return Shell_NotifyIconW(NIM_DELETE, &d) != 0;
}

void broadcastTaskbarCreated() {
  // Posted, as Explorer does: a sent broadcast would wait on every busy
  // window of every program.
  PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
}

bool endSession(HWND window, Ms timeout) {
  const UINT ms = static_cast<UINT>(timeout.count());
  DWORD_PTR agreed = 0;
  if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, ms, &agreed))
    return false;
  DWORD_PTR r = 0;
  return SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, ms, &r) != 0;
}

std::string artifactsDir() {
  std::string dir = env("VORNA_TEST_ARTIFACTS");
  if (dir.empty()) dir = tempRoot() + "\\artifacts";
  makeDirs(windowsPath(dir));
  return dir;
}

namespace {
// xwd's picture of the X window it is given ("-root" or "-id <id>"), as a PNG
// in artifactsDir()/fileName.
bool xwdPicture(const std::string& fileName, const std::string& source) {
  takeScreenTurn();
  const std::string dir = artifactsDir();
  // A Linux path is needed on the Linux side; a Z: path maps straight back.
  std::string linuxDir = dir;
  if (linuxDir.rfind("Z:", 0) == 0 || linuxDir.rfind("z:", 0) == 0) {
    linuxDir = linuxDir.substr(2);
    for (auto& c : linuxDir)
      if (c == '\\') c = '/';
  }
  const std::string out = linuxDir + "/" + fileName;
  const std::string winOut = windowsPath(out);
  // xwd gives up (BadWindow) when a window of another program goes while
  // it walks the window tree; the next try finds the tree settled.
  for (int attempt = 0; attempt < 3; ++attempt) {
    DeleteFileW(toWide(winOut).c_str());
    runUnix("xwd " + source + " -silent -display \"${DISPLAY:-:0}\" | convert xwd:- " + shQuote(out));
    if (waitUntil([&] { return fileExists(winOut); }, 5s)) return true;
  }
  return false;
}
}  // namespace

bool screenshot(const std::string& fileName) { return xwdPicture(fileName, "-root"); }

bool windowScreenshot(const std::string& fileName, HWND window) {
  // Wine's X11 driver keeps the id of a top-level window's X window in this
  // property; the property is read through the wineserver, so the window
  // may belong to any process.
  const auto id = reinterpret_cast<std::uintptr_t>(GetPropW(window, L"__wine_x11_whole_window"));
  if (id == 0) return false;
  return xwdPicture(fileName, "-id " + std::to_string(id));
}

}  // namespace vorna::test
