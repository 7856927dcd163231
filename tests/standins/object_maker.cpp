// Stands in for a program that holds a known number of things: besides its
// one main window, given n and m, it makes n events (handles), n brushes (GDI
// objects), n hidden windows and n threads that wait for ever, and fills m
// MiB of memory of its own;
// then it writes the ready file and waits in its message loop until it is
// ended. A windowed program, so that under Wine no conhost comes with it.
//
// object_maker <n> <m> <ready file>
#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <vector>

namespace {

DWORD WINAPI park(void*) {
  Sleep(INFINITE);
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 4) return 2;
  const int n = _wtoi(argv[1]);
  const auto bytes = static_cast<std::size_t>(_wtoi(argv[2])) << 20;
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = instance;
  wc.lpszClassName = L"ObjectMaker";
  if (!RegisterClassW(&wc) || !CreateWindowExW(0, wc.lpszClassName, L"Object maker", WS_OVERLAPPED,
                                               0, 0, 10, 10, nullptr, nullptr, instance, nullptr))
    return 1;
  for (int i = 0; i < n; ++i) {
    if (!CreateEventW(nullptr, TRUE, FALSE, nullptr) || !CreateSolidBrush(RGB(i, 0, 0)) ||
        !CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                         instance, nullptr))
      return 1;
    HANDLE t = CreateThread(nullptr, 0, park, nullptr, 0, nullptr);
    if (!t) return 1;
    CloseHandle(t);
  }
  std::vector<char> memory(bytes);
  std::memset(memory.data(), 1, memory.size());  // resident, not only reserved

  HANDLE ready = CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(ready);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  return memory[0] == 1 ? 0 : 1;
}
