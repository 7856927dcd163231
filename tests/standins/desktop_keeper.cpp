// Keeps Wine's virtual desktop alive for a whole test run: the desktop's
// Explorer ends when no process uses the desktop any more, and the one that
// starts it again inherits the output pipe of whichever test started it
// (ctest then waits for that pipe). A hidden window ties this process to the
// desktop until the wineserver is stopped. Given a file path, it makes that
// file once the window (and so the desktop) exists, for the script that waits.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VornaTestDesktopKeeper";
  RegisterClassW(&wc);
  if (!CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                       wc.hInstance, nullptr))
    return 1;
  if (argc > 1) {
    HANDLE f = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
  }
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  return 0;
}
