#include "platform/icon_shrink.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace vorna::platform {
namespace {

using Pixel = std::array<std::uint8_t, 4>;  // blue, green, red, alpha

std::vector<std::uint8_t> image(int side, const std::function<Pixel(int x, int y)>& at) {
  std::vector<std::uint8_t> b;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      for (std::uint8_t v : at(x, y)) b.push_back(v);
  return b;
}

Pixel pixel(const std::vector<std::uint8_t>& b, int side, int x, int y) {
  const auto i = static_cast<std::size_t>((y * side + x) * 4);
  return {b[i], b[i + 1], b[i + 2], b[i + 3]};
}

TEST(IconShrink, AnEvenColourStaysExactlyTheSameAtEverySize) {
  const Pixel blue{200, 90, 30, 255};
  const Pixel halfSeen{10, 20, 30, 128};
  for (const Pixel& p : {blue, halfSeen}) {
    for (const auto& [from, to] : {std::pair{24, 20}, {32, 28}, {256, 16}, {48, 48}, {7, 3}}) {
      const auto out = shrinkImage(image(from, [&](int, int) { return p; }), from, to);
      ASSERT_EQ(out.size(), static_cast<std::size_t>(to * to * 4)) << from << "->" << to;
      for (int y = 0; y < to; ++y)
        for (int x = 0; x < to; ++x) ASSERT_EQ(pixel(out, to, x, y), p) << from << "->" << to;
    }
  }
}

TEST(IconShrink, HalvingAveragesEachBlockOfFour) {
  // Each 2x2 block: values 0, 40, 80, 120 in blue; the block's position in
  // green and red, so a block read from the wrong place shows.
  const auto in = image(4, [](int x, int y) {
    return Pixel{static_cast<std::uint8_t>(40 * ((x % 2) + 2 * (y % 2))),
                 static_cast<std::uint8_t>(100 * (x / 2)), static_cast<std::uint8_t>(100 * (y / 2)),
                 255};
  });
  const auto out = shrinkImage(in, 4, 2);
  ASSERT_EQ(out.size(), 16u);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      EXPECT_EQ(pixel(out, 2, x, y),
                (Pixel{60, static_cast<std::uint8_t>(100 * x), static_cast<std::uint8_t>(100 * y), 255}));
}

TEST(IconShrink, TransparentPixelsLendNoColourToAnEdge) {
  // Left column opaque orange, right column fully transparent black: the
  // halved pixel is orange at half alpha, not a darkened orange.
  const auto in = image(2, [](int x, int) { return x == 0 ? Pixel{0, 128, 255, 255} : Pixel{0, 0, 0, 0}; });
  EXPECT_EQ(pixel(shrinkImage(in, 2, 1), 1, 0, 0), (Pixel{0, 128, 255, 128}));
  // Nothing seen at all gives nothing seen, in every channel.
  const auto clear = image(6, [](int, int) { return Pixel{255, 255, 255, 0}; });
  EXPECT_EQ(pixel(shrinkImage(clear, 6, 5), 5, 2, 2), (Pixel{0, 0, 0, 0}));
}

TEST(IconShrink, AnUnevenRatioSharesEdgePixelsByArea) {
  // 3 -> 2: the middle source column lies half in each target column. A white
  // left column, grey middle (alpha 255), black right: the left target pixel
  // is (2/3 * 255 + 1/3 * 90), the right one (1/3 * 90).
  const auto in = image(3, [](int x, int) {
    const std::uint8_t v = x == 0 ? 255 : x == 1 ? 90 : 0;
    return Pixel{v, v, v, 255};
  });
  const auto out = shrinkImage(in, 3, 2);
  ASSERT_EQ(out.size(), 16u);
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(pixel(out, 2, 0, y), (Pixel{200, 200, 200, 255}));
    EXPECT_EQ(pixel(out, 2, 1, y), (Pixel{30, 30, 30, 255}));
  }
  // A thin line keeps its weight: one opaque column of 24 shrunk to 20 gives
  // alpha that sums, across the row, to the same share of the width.
  const auto line = image(24, [](int x, int) { return x == 11 ? Pixel{0, 0, 0, 255} : Pixel{0, 0, 0, 0}; });
  const auto thin = shrinkImage(line, 24, 20);
  int sum = 0;
  for (int x = 0; x < 20; ++x) sum += pixel(thin, 20, x, 7)[3];
  EXPECT_NEAR(sum, 255 * 20 / 24, 2);
}

TEST(IconShrink, RefusesToBlowUpOrToReadAMismatchedImage) {
  const auto in16 = image(16, [](int, int) { return Pixel{1, 2, 3, 4}; });
  EXPECT_TRUE(shrinkImage(in16, 16, 20).empty()) << "never scaled up";
  EXPECT_TRUE(shrinkImage(in16, 16, 0).empty());
  EXPECT_TRUE(shrinkImage(in16, 0, 0).empty());
  EXPECT_TRUE(shrinkImage(in16, 15, 8).empty()) << "bytes for 16 read as 15";
  EXPECT_TRUE(shrinkImage(in16, -16, -8).empty());
  EXPECT_EQ(shrinkImage(in16, 16, 16), in16);
}

}  // namespace
}  // namespace vorna::platform
