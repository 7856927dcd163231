// The Windows side of scripts/pictures.sh: brings the program into the state
// a picture of the user's guide shows, takes a picture of the whole screen (of
// a box of the setup, of its own window) and notes where the thing shown lies
// on it. The script crops and shrinks.
//
//   picture_taker tray <file> [<menu file>]   start the installation's launcher in the
//                                              background: its icon, and its open menu
//   picture_taker boxes <args> -- <file>...    run the launcher with the arguments (one
//                                              word, or "-" for none) and take its boxes
//                                              one after another, closing each
//   picture_taker setup <setup.exe> <welcome> <folder> <finish>
//   picture_taker upgrade <setup.exe> <finish>    the setup over an installation with books
//   picture_taker refused <setup.exe> <box>        the same when the books cannot be backed up
//   picture_taker damaged <setup.exe> <box>        the same over damaged books: its question,
//                                                   answered No
//   picture_taker uninstall <Uninstall.exe> <confirm> <components>
//
// The installation folder is VORNA_PICTURES_INSTALL (a Windows path); the
// pictures go to VORNA_TEST_ARTIFACTS, and each one's place on the screen is
// appended there to "crops.txt" as "<file> <x> <y> <width> <height>".
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "harness/tray_driver.h"
#include "platform/text.h"

namespace vorna::test {
namespace {

using platform::toWide;

int fail(const std::string& why) {
  std::fprintf(stderr, "picture_taker: %s\n", why.c_str());
  return 1;
}

std::string installDir() {
  const wchar_t* v = _wgetenv(L"VORNA_PICTURES_INSTALL");
  return v ? platform::toUtf8(v) : std::string();
}

std::string launcherPath() { return installDir() + "\\" + testAppName() + ".exe"; }

RECT screenRect() {
  RECT r{};
  GetWindowRect(GetDesktopWindow(), &r);
  return r;
}

// Grows the rectangle by a margin, within the screen.
RECT padded(RECT r, LONG margin) {
  const RECT s = screenRect();
  return {std::max(s.left, r.left - margin), std::max(s.top, r.top - margin),
          std::min(s.right, r.right + margin), std::min(s.bottom, r.bottom + margin)};
}

RECT unite(const RECT& a, const RECT& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

// Where in the picture the thing shown is.
bool noteCrop(const std::string& file, const RECT& r) {
  std::ofstream crops(windowsPath(artifactsDir()) + "\\crops.txt", std::ios::app);
  crops << file << ' ' << r.left << ' ' << r.top << ' ' << (r.right - r.left) << ' ' << (r.bottom - r.top)
        << '\n';
  return static_cast<bool>(crops);
}

// A picture of the screen, and where in it the thing shown is.
bool picture(const std::string& file, const RECT& r) { return screenshot(file) && noteCrop(file, r); }

bool windowPicture(const std::string& file, HWND w) {
  RECT r{};
  if (!GetWindowRect(w, &r)) return false;
  // Under Wine a freshly drawn window may still be painting its controls.
  Sleep(400);
  return picture(file, r);
}

RECT taskbarRect(const TrayTip& icon) {
  RECT bar{};
  HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
  if (!taskbar || !GetWindowRect(taskbar, &bar)) bar = padded(icon.screen, 8);
  return bar;
}

// The whole taskbar, from its Start button to the icon at its right end, with
// a strip of the desktop above it: where on the screen to look.
RECT taskbarArea(const TrayTip& icon) {
  const RECT bar = taskbarRect(icon);
  const LONG w = icon.screen.right - icon.screen.left;
  return {bar.left, std::max(screenRect().top, bar.top - 2 * w), bar.right, bar.bottom};
}

// The right end of the taskbar, where the icon is.
RECT iconArea(const TrayTip& icon) {
  const RECT bar = taskbarRect(icon);
  const LONG w = icon.screen.right - icon.screen.left;
  return {std::max(bar.left, icon.screen.left - 3 * w), bar.top, bar.right, bar.bottom};
}

int tray(const std::vector<std::string>& args) {
  if (args.empty()) return fail("tray needs a file name");
  Proc p = start(launcherPath(), {"--background"});
  if (!p) return fail("the launcher did not start: " + launcherPath());
  HWND window = waitTrayWindow(p.pid, 60s);
  if (!window) return fail("no tray window");
  const std::string running = testAppName() + " - running at " + testUrl();
  if (!waitTrayTip(running, 120s)) return fail("the icon never said \"" + running + "\"");
  const auto icon = findTrayTip(running);
  if (!icon) return fail("the icon went away");
  // The pointer away from the icon, so no tooltip covers the taskbar.
  placePointer({screenRect().right / 2, screenRect().bottom / 3});
  Sleep(500);
  if (!picture(args[0], taskbarArea(*icon))) return fail("no picture of the icon");
  if (args.size() < 2) return 0;

  // Resting just above the icon, the pointer puts the menu where a click on
  // the icon does, and calls up no tooltip.
  const LONG x = (icon->screen.left + icon->screen.right) / 2;
  if (!placePointer({x, icon->screen.top - 4})) return fail("the pointer could not be placed");
  HWND menu = openTrayMenu(window);
  if (!menu) return fail("the menu did not open");
  Sleep(400);
  RECT m{};
  GetWindowRect(menu, &m);
  const bool ok = picture(args[1], padded(unite(m, iconArea(*icon)), 4));
  dismissMenu(menu);
  waitUntil([&] { return !openMenuOf(p.pid); }, 5s);
  return ok ? 0 : fail("no picture of the menu");
}

int boxes(const std::vector<std::string>& args) {
  if (args.size() < 3 || args[1] != "--") return fail("boxes needs <args> -- <file>...");
  std::vector<std::string> launchArgs;
  if (args[0] != "-") launchArgs.push_back(args[0]);
  Proc p = start(launcherPath(), launchArgs);
  if (!p) return fail("the launcher did not start: " + launcherPath());
  for (std::size_t i = 2; i < args.size(); ++i) {
    // The "could not start." box comes only when the server's wait has run out.
    HWND box = waitMessageBox(p.pid, 150s);
    if (!box) return fail("no box for " + args[i]);
    std::printf("%s: %s\n", args[i].c_str(), boxText(box).c_str());
    const bool ok = windowPicture(args[i], box);
    pressOk(box);
    if (!ok) return fail("no picture of " + args[i]);
  }
  return 0;
}

// The visible wizard window (NSIS's dialog) whose title starts with the
// program's name and holds the word, of any process.
HWND wizard(const std::wstring& word) {
  struct Ctx {
    std::wstring prefix, word;
    HWND found = nullptr;
  } ctx{toWide(testAppName()), word};
  EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        auto* c = reinterpret_cast<Ctx*>(lp);
        wchar_t cls[64]{}, title[256]{};
        GetClassNameW(h, cls, 64);
        GetWindowTextW(h, title, 256);
        const std::wstring t = title;
        if (IsWindowVisible(h) && std::wstring(cls) == L"#32770" && t.rfind(c->prefix, 0) == 0 &&
            t.find(c->word) != std::wstring::npos) {
          c->found = h;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&ctx));
  return ctx.found;
}

HWND waitWizard(const std::wstring& word, Ms timeout) {
  HWND w = nullptr;
  waitUntil([&] { return (w = wizard(word)) != nullptr; }, timeout, 100ms);
  return w;
}

std::wstring buttonText(HWND w, int id) { return toWide(windowText(GetDlgItem(w, id))); }

// The click a button sends, posted: a click on a window that is not the
// active one may be lost.
void press(HWND w, int id) {
  PostMessageW(w, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(w, id)));
}

// Waits until the wizard's button shows the text (a page of its own).
bool waitButton(HWND w, int id, const std::wstring& text, Ms timeout) {
  return waitUntil([&] { return buttonText(w, id) == text; }, timeout, 100ms);
}

// The first child window anywhere in the window (children's children too)
// that matches.
HWND firstChild(HWND w, const std::function<bool(HWND)>& match) {
  struct Ctx {
    const std::function<bool(HWND)>& match;
    HWND found = nullptr;
  } ctx{match};
  EnumChildWindows(
      w,
      [](HWND h, LPARAM lp) -> BOOL {
        auto* c = reinterpret_cast<Ctx*>(lp);
        if (!c->match(h)) return TRUE;
        c->found = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&ctx));
  return ctx.found;
}

// A check box anywhere in the window, found by its text.
HWND childWithText(HWND w, const std::wstring& text) {
  return firstChild(w, [&](HWND h) {
    wchar_t t[256]{};
    GetWindowTextW(h, t, 256);
    return text == t;
  });
}

HWND childOfClass(HWND w, const std::wstring& cls) {
  return firstChild(w, [&](HWND h) {
    wchar_t name[64]{};
    GetClassNameW(h, name, 64);
    return cls == name && IsWindowVisible(h);
  });
}

constexpr int kNext = 1;
constexpr int kCancel = 2;

// Finish without starting the program (the pictures start their own); the
// setup must then end well.
int finishWithoutStarting(Proc& p, HWND w, const std::string& what) {
  if (HWND start = childWithText(w, toWide("Start " + testAppName() + " now")))
    SendMessageW(start, BM_SETCHECK, BST_UNCHECKED, 0);
  press(w, kNext);
  if (!p.waitExit(30s)) return fail(what + " did not end");
  return p.exitCode() == 0 ? 0 : fail(what + " ended with " + std::to_string(p.exitCode()));
}

int setup(const std::vector<std::string>& args) {
  if (args.size() != 4) return fail("setup needs <setup.exe> <welcome> <folder> <finish>");
  Proc p = start(args[0], {});
  if (!p) return fail("the setup did not start: " + args[0]);
  HWND w = waitWizard(L"Setup", 60s);
  if (!w || !waitButton(w, kNext, L"&Next >", 10s)) return fail("no welcome page");
  if (!windowPicture(args[1], w)) return fail("no picture of the welcome page");
  press(w, kNext);
  if (!waitButton(w, kNext, L"&Install", 10s)) return fail("no folder page");
  // The focus on Install, as after a Tab: a caret blinking in the field may
  // be caught over its first letter.
  SendMessageW(w, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(w, kNext)), TRUE);
  // The folder's field shows the end of a long path; its start (C:\Users\<name>)
  // says more.
  if (HWND field = childOfClass(w, L"Edit")) {
    SendMessageW(field, EM_SETSEL, 0, 0);
    SendMessageW(field, EM_SCROLLCARET, 0, 0);
  }
  if (!windowPicture(args[2], w)) return fail("no picture of the folder page");
  press(w, kNext);
  if (!waitButton(w, kNext, L"&Finish", 180s)) return fail("no finish page");
  if (!windowPicture(args[3], w)) return fail("no picture of the finish page");
  return finishWithoutStarting(p, w, "the setup");
}

// Through the welcome and folder pages to the installation.
HWND startInstalling(Proc& p, const std::string& setupExe) {
  p = start(setupExe, {});
  if (!p) return nullptr;
  HWND w = waitWizard(L"Setup", 60s);
  if (!w || !waitButton(w, kNext, L"&Next >", 10s)) return nullptr;
  press(w, kNext);
  if (!waitButton(w, kNext, L"&Install", 10s)) return nullptr;
  press(w, kNext);
  return w;
}

int upgrade(const std::vector<std::string>& args) {
  if (args.size() != 2) return fail("upgrade needs <setup.exe> <finish>");
  Proc p;
  HWND w = startInstalling(p, args[0]);
  if (!w) return fail("the setup did not reach its installation: " + args[0]);
  if (!waitButton(w, kNext, L"&Finish", 180s)) return fail("no finish page after the upgrade");
  if (!windowPicture(args[1], w)) return fail("no picture of the upgrade's finish page");
  return finishWithoutStarting(p, w, "the upgrade");
}

// The setup's box (the wizard is a dialog of the same class: the box is the
// other one, with a message) whose text starts so.
HWND waitSetupBox(const Proc& p, HWND wizard, const std::string& start, Ms timeout) {
  HWND box = nullptr;
  waitUntil(
      [&] {
        for (HWND b : messageBoxesOf(p.pid))
          if (b != wizard && GetDlgItem(b, 0xFFFF) && boxText(b).rfind(start, 0) == 0) box = b;
        return box != nullptr;
      },
      timeout, 100ms);
  return box;
}

// A box of the setup, taken from its own X window: in a picture of the
// screen Wine shows the boxes of the setup's installing thread black.
bool setupBoxPicture(const std::string& file, HWND box) {
  RECT r{};
  if (!GetWindowRect(box, &r)) return false;
  Sleep(1500);  // the box is found before it is drawn
  return windowScreenshot(file, box) && noteCrop(file, {0, 0, r.right - r.left, r.bottom - r.top});
}

// Presses the wizard's button until the setup ends: it may still be
// disabled while the setup puts things back.
bool pressUntilEnd(Proc& p, HWND w, int id, Ms timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (p.waitExit(300ms)) return true;
    if (IsWindowEnabled(GetDlgItem(w, id))) press(w, id);
  }
  return p.waitExit(0ms);
}

int refused(const std::vector<std::string>& args) {
  if (args.size() != 2) return fail("refused needs <setup.exe> <box>");
  Proc p;
  HWND w = startInstalling(p, args[0]);
  if (!w) return fail("the setup did not reach its installation: " + args[0]);
  HWND box = waitSetupBox(p, w, "", 120s);
  if (!box) return fail("the setup showed no box although the books could not be backed up");
  std::printf("%s: %s\n", args[1].c_str(), boxText(box).c_str());
  const bool ok = setupBoxPicture(args[1], box);
  pressOk(box);
  // The wizard stays on its page of details; Cancel (or Close) ends it.
  waitUntil([&] { return IsWindowEnabled(GetDlgItem(w, kCancel)) || IsWindowEnabled(GetDlgItem(w, kNext)); },
            10s, 100ms);
  if (!pressUntilEnd(p, w, IsWindowEnabled(GetDlgItem(w, kNext)) ? kNext : kCancel, 30s))
    return fail("the refusing setup did not end within 30 s of its box");
  if (!ok) return fail("no picture of the setup's refusal");
  return p.exitCode() == 2 ? 0 : fail("the refusing setup ended with " + std::to_string(p.exitCode()));
}

int damaged(const std::vector<std::string>& args) {
  if (args.size() != 2) return fail("damaged needs <setup.exe> <box>");
  Proc p;
  HWND w = startInstalling(p, args[0]);
  if (!w) return fail("the setup did not reach its installation: " + args[0]);
  HWND box = waitSetupBox(p, w, "Your books look damaged.", 120s);
  if (!box) return fail("no question \"Your books look damaged.\" from the setup within 120 s");
  std::printf("%s: %s\n", args[1].c_str(), boxText(box).c_str());
  const bool ok = setupBoxPicture(args[1], box);
  // No changes nothing; the wizard then waits on its page of details. The
  // click is posted again while the box, busy being drawn, has not closed.
  const auto closed = [&] { return !IsWindow(box) || !IsWindowVisible(box); };
  for (int attempt = 0; attempt < 10 && !closed(); ++attempt) {
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDNO)));
    waitUntil(closed, 1s, 50ms);
  }
  if (!closed()) return fail("the question about damaged books stayed open after No, pressed for 10 s");
  if (!pressUntilEnd(p, w, kCancel, 60s)) return fail("the setup did not end within 60 s of No and Cancel");
  if (!ok) return fail("no picture of the question about damaged books");
  return p.exitCode() == 1 ? 0 : fail("the setup ended with " + std::to_string(p.exitCode()) + " after No");
}

int uninstall(const std::vector<std::string>& args) {
  if (args.size() != 3) return fail("uninstall needs <Uninstall.exe> <confirm> <components>");
  // The uninstaller runs a copy of itself from the temporary folder.
  Proc p = start(args[0], {});
  if (!p) return fail("the uninstaller did not start: " + args[0]);
  HWND w = waitWizard(L"Uninstall", 60s);
  if (!w || !waitButton(w, kNext, L"&Next >", 10s)) return fail("no confirmation page");
  if (!windowPicture(args[1], w)) return fail("no picture of the confirmation page");
  press(w, kNext);
  if (!waitButton(w, kNext, L"&Uninstall", 10s)) return fail("no page of what to remove");
  if (!windowPicture(args[2], w)) return fail("no picture of the page of what to remove");
  press(w, kCancel);
  waitUntil([&] { return !IsWindow(w); }, 20s);
  return 0;
}

}  // namespace
}  // namespace vorna::test

int main(int argc, char** argv) {
  using namespace vorna::test;
  if (argc < 2) return fail("usage: picture_taker tray|boxes|setup|upgrade|refused|damaged|uninstall ...");
  const std::string mode = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (installDir().empty()) return fail("VORNA_PICTURES_INSTALL is not set");
  if (mode == "tray") return tray(args);
  if (mode == "boxes") return boxes(args);
  if (mode == "setup") return setup(args);
  if (mode == "upgrade") return upgrade(args);
  if (mode == "refused") return refused(args);
  if (mode == "damaged") return damaged(args);
  if (mode == "uninstall") return uninstall(args);
  return fail("unknown mode " + mode);
}
