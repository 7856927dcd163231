// Stands in for a browser or for Explorer in the tests: appends one line with
// its command line to "<own exe path>.log" and ends. Copied by a test to
// where the launcher looks (msedge.exe, chrome.exe, explorer.exe ...).
#include <windows.h>

#include <string>

#include "platform/unicode.h"

int wmain() {
  wchar_t self[32768];
  const DWORD n = GetModuleFileNameW(nullptr, self, 32768);
  std::wstring log = std::wstring(self, n) + L".log";
  const wchar_t* cmd = GetCommandLineW();
  std::string line = vorna::utf16To8(std::u16string(cmd, cmd + wcslen(cmd))) + "\n";
  // Appending opens let concurrent starts each keep their whole line.
  HANDLE f = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 1;
  DWORD written;
  WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(f);
  return 0;
}
