/*
 * Lower-cases through UTF-16 with two calls to the system's mapping, one to measure and one to
 * fill, and falls back to ASCII lowering if either fails.
 */
#include "platform/lower_case.h"

#include <windows.h>

#include "platform/unicode.h"
#include "platform/text.h"

namespace vorna::platform {

std::string lowerCase(std::string_view text) {
  const std::wstring w = toWide(text);
  // The mapping call rejects a length of zero, so empty text leaves early.
  if (w.empty()) return {};
  const int len = static_cast<int>(w.size());
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, w.data(), len, nullptr, 0,
                              nullptr, nullptr, 0);
  if (n <= 0) return asciiLower(text);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, w.data(), len, out.data(), n, nullptr,
                    nullptr, 0) != n)
    return asciiLower(text);
  return toUtf8(out);
}

}  // namespace vorna::platform
