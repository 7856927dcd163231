/*
 * Walks the directory of an ICO file in memory and returns a view into the caller's bytes, not a
 * copy, so the result lives only as long as that buffer.
 */
#include "platform/tray_ico.h"

#include <cstddef>

namespace vorna::platform {
namespace {

constexpr std::size_t kHeaderBytes = 6;
constexpr std::size_t kEntryBytes = 16;

std::uint32_t readLe(std::span<const std::uint8_t> b, std::size_t at, std::size_t width) {
  std::uint32_t v = 0;
  // Goes from the last byte down: 0x10 0x01 gives 0x0110.
  for (std::size_t i = width; i-- > 0;) v = (v << 8) | b[at + i];
  return v;
}

}  // namespace

std::span<const std::uint8_t> pickIcoImage(std::span<const std::uint8_t> ico, int pixels) {
  if (ico.size() < kHeaderBytes || readLe(ico, 0, 2) != 0 || readLe(ico, 2, 2) != 1) return {};
  const std::size_t count = readLe(ico, 4, 2);
  std::span<const std::uint8_t> best;
  int bestWidth = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = kHeaderBytes + i * kEntryBytes;
    if (entry + kEntryBytes > ico.size()) break;
    // The width is a single byte, in which 0 stands for 256.
    const int width = ico[entry] == 0 ? 256 : ico[entry];
    const std::size_t size = readLe(ico, entry + 8, 4);
    const std::size_t offset = readLe(ico, entry + 12, 4);
    // Subtracting after the offset check avoids a sum that could wrap.
    if (size == 0 || offset > ico.size() || size > ico.size() - offset) continue;
    const bool fits = width >= pixels;
    const bool bestFits = bestWidth >= pixels;
    // Among images that fit, the smallest; while none fits, the widest.
    const bool better = best.empty() || (fits && !bestFits) ||
                        (fits && bestFits && width < bestWidth) ||
                        (!fits && !bestFits && width > bestWidth);
    // For 20 pixels, widths 16, 32 and 24 are each taken in turn, ending at 24; among equal widths
    // the first stays.
    if (better) {
      best = ico.subspan(offset, size);
      bestWidth = width;
    }
  }
  return best;
}

}  // namespace vorna::platform
