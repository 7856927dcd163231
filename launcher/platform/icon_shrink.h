#pragma once
// Making a smaller icon image from a larger one.
#include <cstdint>
#include <span>
#include <vector>

namespace vorna::platform {

// Shrinks a square image of `from` pixels a side to `to` pixels a side.
// Pixels are 4 bytes each (blue, green, red, alpha, alpha not premultiplied),
// rows top to bottom. Each new pixel is the average of the part of the old
// image it covers, every old pixel weighted by the area it shares with the
// new one and by its alpha, so fully transparent pixels lend no colour to the
// edges. Empty when the sizes make no sense, the bytes do not match `from`,
// or `to` is larger than `from`: an image is never blown up.
std::vector<std::uint8_t> shrinkImage(std::span<const std::uint8_t> bgra, int from, int to);

}  // namespace vorna::platform
