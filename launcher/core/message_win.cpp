#include "core/message.h"

#include <windows.h>

#include <algorithm>

#include "core/settings.h"
#include "platform/text.h"

namespace vorna {

void msg(std::string_view text, MsgStyle style) {
  std::wstring body = platform::toWide(text);
  // A NUL would end the box's text there (a binary error log can hold one),
  // cutting off what the user is told to do.
  std::replace(body.begin(), body.end(), L'\0', L'\xFFFD');
  const std::wstring caption = platform::toWide(settings::appName);
  MessageBoxW(nullptr, body.c_str(), caption.c_str(),
              MB_OK | static_cast<UINT>(style) | MB_SETFOREGROUND | MB_TOPMOST);
}

}  // namespace vorna
