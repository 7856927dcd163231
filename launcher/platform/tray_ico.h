#pragma once
// Choosing one image of an ICO file for the notification area.
#include <cstdint>
#include <span>

namespace vorna::platform {

// The bytes of the image in `ico` that best suits a square of `pixels`: the
// smallest image at least that wide, else the widest one. Entries whose image
// lies outside the file are passed over. Empty when the file is no icon file
// or holds no usable image.
std::span<const std::uint8_t> pickIcoImage(std::span<const std::uint8_t> ico, int pixels);

}  // namespace vorna::platform
