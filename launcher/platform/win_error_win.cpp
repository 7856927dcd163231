/*
 * Turns Windows error codes into UTF-8 text: the message is fetched as UTF-16, in US English first
 * and then with language 0, and systemErrorText makes the final string from it and the code.
 */
#include "platform/win_error.h"

#include <windows.h>

#include "platform/handle.h"
#include "platform/text.h"

namespace vorna::platform {
namespace {

std::wstring formatSystemMessage(DWORD code, DWORD language) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, language, reinterpret_cast<wchar_t*>(&buffer), 0,
                                 nullptr);
  // FormatMessageW allocated this buffer, so owner takes it before either return.
  UniqueLocal owner(buffer);
  if (n == 0 || buffer == nullptr) return {};
  return std::wstring(buffer, n);
}

}  // namespace

std::string winErrorText(unsigned long code) {
  std::wstring text = formatSystemMessage(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (text.empty()) text = formatSystemMessage(code, 0);
  return systemErrorText(toUtf8(text), code);
}

Error lastError() { return winError(GetLastError()); }

}  // namespace vorna::platform
