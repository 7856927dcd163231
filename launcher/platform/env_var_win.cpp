#include "platform/env_var.h"

#include <windows.h>

#include "platform/text.h"

namespace vorna::platform {

std::string envVar(std::string_view name) {
  const std::wstring w = toWide(name);
  std::wstring buf(256, L'\0');
  for (;;) {
    const DWORD n = GetEnvironmentVariableW(w.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return toUtf8(buf);
    }
    buf.resize(n);  // n is the size needed, terminator included; the value may grow meanwhile
  }
}

}  // namespace vorna::platform
