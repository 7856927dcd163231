#include "platform/icon_shrink.h"

#include <cstddef>

namespace vorna::platform {
namespace {

// The length that source cell i ([i*to, (i+1)*to)) shares with target cell d
// ([d*from, (d+1)*from)), both measured in units of 1/(from*to) of the side.
std::uint64_t overlap(std::size_t i, std::size_t d, std::size_t from, std::size_t to) {
  const std::size_t lo = i * to > d * from ? i * to : d * from;
  const std::size_t hiSrc = (i + 1) * to;
  const std::size_t hiDst = (d + 1) * from;
  const std::size_t hi = hiSrc < hiDst ? hiSrc : hiDst;
  return hi > lo ? hi - lo : 0;
}

std::uint8_t roundedQuotient(std::uint64_t num, std::uint64_t den) {
  const std::uint64_t q = (num + den / 2) / den;
  return static_cast<std::uint8_t>(q > 255 ? 255 : q);
}

}  // namespace

std::vector<std::uint8_t> shrinkImage(std::span<const std::uint8_t> bgra, int from, int to) {
  if (from <= 0 || to <= 0 || to > from || from > 4096) return {};
  const auto f = static_cast<std::size_t>(from);
  const auto t = static_cast<std::size_t>(to);
  if (bgra.size() != f * f * 4) return {};
  std::vector<std::uint8_t> out(t * t * 4);
  // Each target cell covers from/to source cells a side; its total weight
  // (area in the units above) is from*from.
  const std::uint64_t area = static_cast<std::uint64_t>(f) * f;
  for (std::size_t dy = 0; dy < t; ++dy) {
    const std::size_t y0 = dy * f / t;
    for (std::size_t dx = 0; dx < t; ++dx) {
      const std::size_t x0 = dx * f / t;
      std::uint64_t alpha = 0;
      std::uint64_t colour[3] = {0, 0, 0};
      for (std::size_t y = y0; y < f && y * t < (dy + 1) * f; ++y) {
        const std::uint64_t wy = overlap(y, dy, f, t);
        for (std::size_t x = x0; x < f && x * t < (dx + 1) * f; ++x) {
          const std::uint64_t w = wy * overlap(x, dx, f, t);
          const std::uint8_t* p = &bgra[(y * f + x) * 4];
          const std::uint64_t wa = w * p[3];
          alpha += wa;
          for (std::size_t c = 0; c < 3; ++c) colour[c] += wa * p[c];
        }
      }
      std::uint8_t* q = &out[(dy * t + dx) * 4];
      if (alpha != 0)  // else the colour stays 0, as the vector was made
        for (std::size_t c = 0; c < 3; ++c) q[c] = roundedQuotient(colour[c], alpha);
      q[3] = roundedQuotient(alpha, area);
    }
  }
  return out;
}

}  // namespace vorna::platform
