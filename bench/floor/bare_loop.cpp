// The floor for the launcher's size and idle cost: a Win32 program that
// owns one hidden window and waits in its message loop, nothing more. Given
// a number, it also parks that many threads, each waiting for ever: under
// Wine every thread costs memory of its own, and the launcher's tasks are
// threads.
#include <windows.h>

namespace {

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

DWORD WINAPI park(void*) {
  Sleep(INFINITE);
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
  for (int n = commandLine ? _wtoi(commandLine) : 0; n > 0; --n)
    CloseHandle(CreateThread(nullptr, 0, park, nullptr, 0, nullptr));
  WNDCLASSW wc{};
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.lpszClassName = L"BareLoop";
  if (!RegisterClassW(&wc)) return 1;
  if (!CreateWindowExW(0, wc.lpszClassName, L"Bare loop", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                       CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance,
                       nullptr))
    return 1;
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return 0;
}
