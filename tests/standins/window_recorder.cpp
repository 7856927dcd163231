// Stands in for a browser the way Edge and Chrome are built: a windowed (GUI
// subsystem) program with no console. Like the recorder it appends its command
// line to "<own exe path>.log"; then it opens a small window, lets it paint
// and ends. Under Wine a console stand-in gets a conhost and an X connection
// of its own at every start, which a run of hundreds of starts piles up.
#include <windows.h>

#include <string>

#include "platform/unicode.h"

namespace {

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(window, &ps);
    EndPaint(window, &ps);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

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
  record();
  WNDCLASSW wc{};
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.lpszClassName = L"VornaBrowserStandin";
  if (!RegisterClassW(&wc)) return 1;
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"Browser stand-in", WS_OVERLAPPEDWINDOW, 0, 0,
                                160, 120, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  ShowWindow(window, SW_SHOWNOACTIVATE);
  UpdateWindow(window);
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  DestroyWindow(window);
  return 0;
}
