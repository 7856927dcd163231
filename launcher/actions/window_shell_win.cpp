#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "actions/window.h"
#include "platform/child_starts.h"
#include "platform/text.h"

namespace vorna {

void shellOpen(std::string_view target) {
  // The shell may hand the verb to extensions that need a single-threaded COM
  // apartment. shellOpen runs on short-lived tasks, none of which uses COM
  // otherwise, so the apartment is entered for this call only and left
  // again: no thread keeps COM state it never asked for. A thread already in
  // another apartment keeps it (RPC_E_CHANGED_MODE), and the shell is called
  // all the same.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring file = platform::toWide(target);
  // The parameters are an empty text rather than a null pointer: the shell
  // treats both as none, and no handler is ever given a null to read.
  {
    const platform::StartInFlight starting;
    if (starting.admitted()) ShellExecuteW(nullptr, L"open", file.c_str(), L"", nullptr, SW_SHOWNORMAL);
  }
  if (SUCCEEDED(com)) CoUninitialize();
}

}  // namespace vorna
