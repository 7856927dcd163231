// The failure hook of the delay-load helper. mingw-w64's helper
// (__delayLoadHelper2 in libmingwex, used by dlltool's delay-import libraries
// and by lld's --delayload alike) and MSVC's both call __pfnDliFailureHook2
// when LoadLibrary or GetProcAddress fails; what the hook returns is used in
// place of the module or the function, and only a null return makes the
// helper raise its exception. Defined here, the variable takes the place of
// the runtime's own (null) one.
#include "platform/delay_load.h"

#include <windows.h>
#include <delayimp.h>

#include <atomic>
#include <cstring>

#include "platform/text.h"
#include "platform/win_error.h"

namespace vorna::platform {
namespace {

std::atomic<void (*)(const std::string&)> gReport{nullptr};
std::atomic<unsigned> gExitCode{0};

UINT WINAPI dpiNotKnown(HWND) { return 0; }
int WINAPI metricNotKnown(int, UINT) { return 0; }

// The stand-in for a function that is optional by design, or null.
FARPROC optionalStandIn(const DelayLoadInfo& info) {
  if (!info.dlp.fImportByName || !info.szDll || lstrcmpiA(info.szDll, "user32.dll") != 0)
    return nullptr;
  if (std::strcmp(info.dlp.szProcName, "GetDpiForWindow") == 0)
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&dpiNotKnown));
  if (std::strcmp(info.dlp.szProcName, "GetSystemMetricsForDpi") == 0)
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&metricNotKnown));
  return nullptr;
}

std::string failureText(const DelayLoadInfo& info) {
  std::string text = "could not load ";
  text += info.szDll ? info.szDll : "?";
  text += '!';
  if (!info.dlp.fImportByName)
    text.append("#").append(std::to_string(info.dlp.dwOrdinal));
  else
    text += info.dlp.szProcName ? info.dlp.szProcName : "?";
  text += ": ";
  text += winErrorText(info.dwLastError);
  return text;
}

FARPROC WINAPI delayLoadFailed(unsigned notify, PDelayLoadInfo info) {
  if (!info || (notify != dliFailLoadLib && notify != dliFailGetProc)) return nullptr;
  if (notify == dliFailGetProc)
    if (FARPROC standIn = optionalStandIn(*info)) return standIn;
  // Several threads may fail at once: the first reports, the others wait for
  // the end it brings. A report that itself failed to load something ends
  // at once.
  static std::atomic<DWORD> reporter{0};
  DWORD none = 0;
  if (!reporter.compare_exchange_strong(none, GetCurrentThreadId())) {
    if (none == GetCurrentThreadId()) ExitProcess(gExitCode.load());
    for (;;) Sleep(INFINITE);
  }
  try {
    if (auto* report = gReport.load()) report(failureText(*info));
  } catch (...) {
  }
  ExitProcess(gExitCode.load());
}

}  // namespace

void onDelayLoadFailure(void (*report)(const std::string& text), unsigned exitCode) noexcept {
  gExitCode = exitCode;
  gReport = report;
}

void showBox(const std::string& caption, const std::string& text, unsigned style) noexcept {
  using MessageBoxFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
  try {
    HMODULE user32 = LoadLibraryW(L"user32.dll");
    if (!user32) return;
    const auto box = reinterpret_cast<MessageBoxFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "MessageBoxW")));
    if (box) box(nullptr, toWide(text).c_str(), toWide(caption).c_str(), style);
  } catch (...) {
  }
}

}  // namespace vorna::platform

// Declared by <delayimp.h> with C linkage, which this definition keeps.
// NOLINTNEXTLINE(readability-identifier-naming): the helper's own name
PfnDliHook __pfnDliFailureHook2 = vorna::platform::delayLoadFailed;
