/*
 * Brings a launcher up to the point where its tray icon shows, and looks into it by loading a DLL
 * there. The launcher's pid leads to its window, and the window to the icon. A reading comes back
 * through a text file beside the DLL; a step that fails gives one line of text instead.
 */
#include "tray/tray_world.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/handle.h"
#include "platform/text.h"

namespace vorna::test {

std::string tipFor(const std::string& state) { return testAppName() + state; }
std::string runningTip() { return tipFor(" - running at " + testUrl()); }

TrayLauncher startInTray(const Install& inst, const std::vector<std::string>& args) {
  TrayLauncher t;
  t.proc = inst.launch(args);
  if (!t.proc) {
    ADD_FAILURE() << "the launcher did not start";
    return t;
  }
  t.window = waitTrayWindow(t.proc.pid, 15s);
  if (!t.window) {
    ADD_FAILURE() << "no tray window";
    return t;
  }
  if (!waitUntil([&] { return trayIconShown(t.window); }, 15s)) ADD_FAILURE() << "no tray icon";
  return t;
}

bool waitRunning(Ms timeout) { return waitTrayTip(runningTip(), timeout); }

std::vector<std::string> seenFromInside(const Proc& launcher) {
  makeDirs(tempRoot());
  static int n = 0;
  // A copy of its own for each reading, named after the launcher: what an
  // earlier reading (or test) wrote is never taken for this one's.
  const std::string dll = tempRoot() + "\\menu_reader_" + std::to_string(launcher.pid) + "_" +
                          std::to_string(++n) + ".dll";
  // Process ids are reused and n restarts with each test process, so a leftover file could bear
  // this name. Once it is deleted, the file's appearance below means this reading.
  DeleteFileW(platform::toWide(dll + ".txt").c_str());
  if (!copyFile(standinsDir() + "\\menu_reader.dll", dll)) return {"no reader"};
  const std::wstring path = platform::toWide(dll);
  // LoadLibraryW reads up to the terminating null, so that is copied too: a 10-character path
  // takes 22 bytes.
  const SIZE_T bytes = (path.size() + 1) * sizeof(wchar_t);
  const HANDLE process = launcher.process.get();
  void* remote = VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!remote || !WriteProcessMemory(process, remote, path.c_str(), bytes, nullptr))
    return {"no room in the launcher"};
  // kernel32 lies at the same address in every process of the session.
  const auto load = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "LoadLibraryW")));
  platform::UniqueHandle loader(CreateRemoteThread(process, nullptr, 0, load, remote, 0, nullptr));
  if (!loader) return {"no thread in the launcher"};
  // Neither the wait's result nor the thread's exit code is used; the text file decides whether
  // the reading worked.
  WaitForSingleObject(loader.get(), 20000);
  const std::string out = dll + ".txt";
  if (!waitUntil([&] { return fileExists(out); }, 20s)) return {"the reader wrote nothing"};
  const auto text = readFile(out);
  return text ? splitLines(*text) : std::vector<std::string>{"unreadable"};
}

}  // namespace vorna::test
