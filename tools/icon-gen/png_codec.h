#pragma once
// PNG files of the icon images: 8-bit RGBA (colour type 6), not interlaced,
// with no chunks but IHDR, IDAT and IEND. Encoding uses fixed compression
// settings, so the same pixels always give the same bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "canvas.h"

namespace icongen {

std::vector<std::uint8_t> encodePng(const Image& image);

// Reads back a square RGBA PNG; nullopt (and a reason in `why`) for anything else.
std::optional<Image> decodePng(const std::vector<std::uint8_t>& png, std::string& why);

}  // namespace icongen
