// Stands in for a browser or for Explorer in the tests: appends one line with
// its command line to "<own exe path>.log" and ends. Copied by a test to
// where the launcher looks (msedge.exe, chrome.exe, explorer.exe ...). A
// windowed program without a console, as those programs are: under Wine a
// console program would leave a console host behind for every start.
#include <windows.h>

#include <string>

#include "platform/unicode.h"

namespace {

void record() {
  wchar_t self[32768];
  const DWORD n = GetModuleFileNameW(nullptr, self, 32768);
  const std::wstring log = std::wstring(self, n) + L".log";
  const wchar_t* cmd = GetCommandLineW();
  const std::string line = vorna::utf16To8(std::u16string(cmd, cmd + wcslen(cmd))) + "\n";
  // Appending opens let concurrent starts each keep their whole line.
  HANDLE f = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written;
  WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(f);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // Recorded first: the line marks when the program started, not when its
  // window was made (the bench times a second start by it).
  record();
  // A window of its own, as a browser has; never shown, so that it stays out
  // of the pictures the tests take.
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = instance;
  wc.lpszClassName = L"VornaTestRecorder";
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, wc.lpszClassName, L"recorder", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                           nullptr, nullptr, instance, nullptr);
  if (w) DestroyWindow(w);
  return 0;
}
