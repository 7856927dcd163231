/*
 * Asks for the executable's path with a buffer that doubles from MAX_PATH until the whole path
 * fits.
 */
#include "platform/module_path.h"

#include <windows.h>

namespace vorna::platform {

std::wstring exePathW() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    // A path that was cut off returns the full buffer size, so only a smaller count is complete.
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    if (buf.size() >= std::size_t{32768} * 2) return {};  // beyond the longest path Windows knows
    buf.resize(buf.size() * 2);
  }
}

}  // namespace vorna::platform
