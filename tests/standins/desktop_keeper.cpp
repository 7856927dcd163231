// Keeps Wine's virtual desktop alive for a whole test run: the desktop's
// Explorer ends when no process uses the desktop any more, and the one that
// starts it again inherits the output pipe of whichever test started it
// (ctest then waits for that pipe). A hidden window ties this process to the
// desktop until the wineserver is stopped.
#include <windows.h>

int wmain() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VornaTestDesktopKeeper";
  RegisterClassW(&wc);
  CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance,
                  nullptr);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  return 0;
}
