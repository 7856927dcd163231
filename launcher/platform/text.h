#pragma once
// Conversions at the Win32 call: UTF-8 std::string <-> UTF-16 std::wstring.
#include <string>
#include <string_view>

#include "platform/unicode.h"

namespace vorna::platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");

inline std::wstring toWide(std::string_view s) {
  std::u16string u = utf8To16(s);
  return std::wstring(u.begin(), u.end());
}

inline std::string toUtf8(std::wstring_view s) {
  return utf16To8(std::u16string_view(reinterpret_cast<const char16_t*>(s.data()), s.size()));
}

}  // namespace vorna::platform
