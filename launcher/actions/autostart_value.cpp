/*
 * Builds the quoted Run command and its size for the registry.
 */
#include "actions/autostart_value.h"

namespace vorna {

RunValueData runValueData(std::u16string_view exePath) {
  RunValueData d;
  d.text.reserve(exePath.size() + 15);
  d.text += u'"';
  d.text += exePath;
  d.text += u"\" --background";
  // A path of 10 units gives (25 + 1) * 2 = 52 bytes.
  d.byteCount = static_cast<std::uint32_t>((d.text.size() + 1) * sizeof(char16_t));
  return d;
}

}  // namespace vorna
