#include "platform/tray_text.h"

namespace vorna::platform {

std::u16string cutTooltip(std::u16string_view text) {
  constexpr std::size_t room = kTooltipUnits - 1;
  if (text.size() <= room) return std::u16string(text);
  std::size_t n = room;
  // Keeping a high surrogate without the low one after it would show as a
  // broken character.
  if (text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  return std::u16string(text.substr(0, n));
}

}  // namespace vorna::platform
