#include "core/message.h"

#include <windows.h>

#include "core/settings.h"
#include "platform/text.h"

namespace vorna {

void msg(std::string_view text, MsgStyle style) {
  const std::wstring body = platform::toWide(text);
  const std::wstring caption = platform::toWide(settings::appName);
  MessageBoxW(nullptr, body.c_str(), caption.c_str(),
              MB_OK | static_cast<UINT>(style) | MB_SETFOREGROUND | MB_TOPMOST);
}

}  // namespace vorna
