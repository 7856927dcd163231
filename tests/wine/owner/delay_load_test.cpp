// The delay-load failure hook's stand-ins for the functions that are
// optional by design: a system without them (before Windows 10 1607) gets a
// function that answers "not known", as the callers expect. Asked the way
// the loading helper asks, since no system at hand lacks them.
#include <gtest/gtest.h>
#include <windows.h>
#include <delayimp.h>

#include <string>

namespace vorna::test {
namespace {

FARPROC standInFor(const char* dll, const char* function) {
  DelayLoadInfo info{};
  info.cb = sizeof info;
  info.szDll = dll;
  info.dlp.fImportByName = TRUE;
  info.dlp.szProcName = function;
  info.dwLastError = ERROR_PROC_NOT_FOUND;
  return __pfnDliFailureHook2 ? __pfnDliFailureHook2(dliFailGetProc, &info) : nullptr;
}

TEST(DelayLoad, ThePerDpiFunctionsHaveStandInsThatAnswerNotKnown) {
  ASSERT_NE(__pfnDliFailureHook2, nullptr) << "the program has no failure hook";
  // The helper passes the name as the import names it; any case of the
  // library's name.
  for (const char* dll : {"user32.dll", "USER32.dll"}) {
    SCOPED_TRACE(dll);
    const FARPROC dpi = standInFor(dll, "GetDpiForWindow");
    ASSERT_NE(dpi, nullptr);
    EXPECT_EQ(reinterpret_cast<UINT(WINAPI*)(HWND)>(reinterpret_cast<void*>(dpi))(GetDesktopWindow()), 0u);
    const FARPROC metric = standInFor(dll, "GetSystemMetricsForDpi");
    ASSERT_NE(metric, nullptr);
    EXPECT_EQ(reinterpret_cast<int(WINAPI*)(int, UINT)>(reinterpret_cast<void*>(metric))(SM_CXSMICON, 96), 0);
  }
}

}  // namespace
}  // namespace vorna::test
