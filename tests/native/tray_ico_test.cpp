#include "platform/tray_ico.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vorna::platform {
namespace {

void putLe(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v, int width) {
  for (int i = 0; i < width; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// An ICO file with one image per width; each image's bytes are its width's
// low byte repeated `width % 7 + 1` times, so the chosen image tells itself.
std::vector<std::uint8_t> ico(const std::vector<int>& widths) {
  std::vector<std::uint8_t> f(6 + 16 * widths.size());
  putLe(f, 2, 1, 2);
  putLe(f, 4, static_cast<std::uint32_t>(widths.size()), 2);
  for (std::size_t i = 0; i < widths.size(); ++i) {
    const std::size_t e = 6 + 16 * i;
    const std::uint32_t size = static_cast<std::uint32_t>(widths[i] % 7 + 1);
    f[e] = f[e + 1] = static_cast<std::uint8_t>(widths[i] == 256 ? 0 : widths[i]);
    putLe(f, e + 8, size, 4);
    putLe(f, e + 12, static_cast<std::uint32_t>(f.size()), 4);
    f.insert(f.end(), size, static_cast<std::uint8_t>(widths[i]));
  }
  return f;
}

int widthOf(std::span<const std::uint8_t> image) {
  if (image.empty()) return -1;
  // 256 is stored as its low byte 0; no other test width has that byte.
  return image[0] == 0 ? 256 : image[0];
}

TEST(TrayIco, PicksTheSmallestImageAtLeastAsWideAsWanted) {
  const auto file = ico({16, 24, 32, 48, 64, 128, 256});
  struct Case {
    int wanted;
    int picked;
  };
  const Case cases[] = {{16, 16}, {20, 24}, {24, 24}, {30, 32}, {32, 32},
                        {40, 48}, {96, 128}, {200, 256}, {256, 256}, {1, 16}};
  for (const auto& c : cases) EXPECT_EQ(widthOf(pickIcoImage(file, c.wanted)), c.picked) << c.wanted;
}

TEST(TrayIco, EntryOrderDoesNotMatterAndTooSmallFallsBackToTheWidest) {
  const auto file = ico({256, 16, 48, 32});
  EXPECT_EQ(widthOf(pickIcoImage(file, 20)), 32);
  EXPECT_EQ(widthOf(pickIcoImage(ico({16, 32, 24}), 64)), 32);
}

TEST(TrayIco, ImageBytesAreExactlyTheEntrysRange) {
  const auto file = ico({16, 32});
  const auto image = pickIcoImage(file, 32);
  ASSERT_EQ(image.size(), 32u % 7 + 1);
  EXPECT_EQ(image.data(), file.data() + 6 + 2 * 16 + (16 % 7 + 1));
}

TEST(TrayIco, BrokenFilesGiveNoImage) {
  EXPECT_TRUE(pickIcoImage({}, 16).empty());
  auto notIcon = ico({16});
  notIcon[2] = 2;  // a cursor file
  EXPECT_TRUE(pickIcoImage(notIcon, 16).empty());
  auto reserved = ico({16});
  reserved[0] = 1;
  EXPECT_TRUE(pickIcoImage(reserved, 16).empty());

  // The count promises more entries than the file holds.
  auto shortDir = ico({16});
  putLe(shortDir, 4, 40, 2);
  EXPECT_EQ(widthOf(pickIcoImage(shortDir, 16)), 16);

  // An entry whose image runs past the end is passed over for the next best.
  auto pastEnd = ico({16, 32});
  putLe(pastEnd, 6 + 16 + 8, 0xFFFFFFF0u, 4);
  EXPECT_EQ(widthOf(pickIcoImage(pastEnd, 32)), 16);
  auto offsetPastEnd = ico({16});
  putLe(offsetPastEnd, 6 + 12, static_cast<std::uint32_t>(offsetPastEnd.size() + 1), 4);
  EXPECT_TRUE(pickIcoImage(offsetPastEnd, 16).empty());
  auto empty = ico({16});
  putLe(empty, 6 + 8, 0, 4);
  EXPECT_TRUE(pickIcoImage(empty, 16).empty());
}

}  // namespace
}  // namespace vorna::platform
