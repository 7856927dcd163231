#pragma once
// Texts as the notification area holds them.
#include <cstddef>
#include <string>
#include <string_view>

namespace vorna::platform {

// The notification area keeps an icon's tooltip in a fixed buffer of this
// many UTF-16 units, the terminating zero included.
inline constexpr std::size_t kTooltipUnits = 128;

// The longest prefix of `text` that fits that buffer with its zero, never
// ending between the two halves of a surrogate pair.
std::u16string cutTooltip(std::u16string_view text);

}  // namespace vorna::platform
