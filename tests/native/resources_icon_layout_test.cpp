/*
 * Checks the byte layout of two containers built from one list of images: the icon file, which
 * holds the image bytes after its directory, and the icon group, which holds a directory with
 * numbered entries only. Both start with a 6-byte header, followed by entries of 16 bytes in the
 * file and 14 in the group. The file lists images from the smallest and the group from the
 * largest, whatever order they are given in. The ids tie the given order to the group's numbering,
 * so the last test compares the two functions with each other.
 */
#include "icon_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vorna::resources {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the low byte first. The shift binds tighter than the "|", and at + 1 must lie inside the
// vector, as nothing checks it here.
std::uint32_t le16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t le32(const Bytes& b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

// Stand-ins for PNG files: a length and a content that differ per size, so a
// misplaced or truncated image shows.
Bytes fakePng(int size) { return Bytes(static_cast<std::size_t>(size) * 3 + 7, static_cast<std::uint8_t>(size + 1)); }

// files[i] and images[i] both belong to the i-th size in the order given. The tests of the ids
// rely on this pairing.
struct Fixture {
  std::vector<Bytes> files;
  std::vector<IconImage> images;
  explicit Fixture(std::vector<int> sizes) {
    files.reserve(sizes.size());
    for (int s : sizes) files.push_back(fakePng(s));
    for (std::size_t i = 0; i < sizes.size(); ++i) images.push_back({sizes[i], files[i]});
  }
};

const std::vector<int> kLargestFirst = {256, 128, 64, 48, 32, 24, 16};
const std::vector<int> kShuffled = {48, 16, 256, 32, 128, 24, 64};

TEST(IcoFile, ListsTheImagesSmallestFirstWithBackToBackOffsetsFrom118) {
  // Both orders must give the same file, so sorting has to happen inside icoFile.
  for (const auto& order : {kLargestFirst, kShuffled}) {
    const Fixture f(order);
    const Bytes ico = icoFile(f.images);
    EXPECT_EQ(le16(ico, 0), 0u);
    EXPECT_EQ(le16(ico, 2), 1u);
    EXPECT_EQ(le16(ico, 4), 7u);
    std::size_t offset = 118;
    const int smallestFirst[] = {16, 24, 32, 48, 64, 128, 256};
    for (std::size_t i = 0; i < 7; ++i) {
      const int size = smallestFirst[i];
      SCOPED_TRACE("entry " + std::to_string(i));
      const std::size_t e = 6 + 16 * i;
      const Bytes png = fakePng(size);
      // Width and height have one byte each, so 256 does not fit and is written as 0.
      EXPECT_EQ(ico[e], size == 256 ? 0 : size);
      EXPECT_EQ(ico[e + 1], size == 256 ? 0 : size);
      EXPECT_EQ(ico[e + 2], 0);
      EXPECT_EQ(ico[e + 3], 0);
      EXPECT_EQ(le16(ico, e + 4), 1u);
      EXPECT_EQ(le16(ico, e + 6), 32u);
      EXPECT_EQ(le32(ico, e + 8), png.size());
      EXPECT_EQ(le32(ico, e + 12), offset);
      // Stops the test here if the image would run past the end, because the comparison below
      // would then read outside the vector.
      ASSERT_LE(offset + png.size(), ico.size());
      EXPECT_TRUE(std::equal(png.begin(), png.end(), ico.begin() + static_cast<std::ptrdiff_t>(offset)));
      offset += png.size();
    }
    // All seven images take 1753 bytes, so the file has 118 + 1753 = 1871 and no padding.
    EXPECT_EQ(ico.size(), offset) << "the file ends with the last image";
  }
}

TEST(IcoFile, OneImageOf256PixelsStartsRightAfterItsEntry) {
  const Fixture f({256});
  const Bytes ico = icoFile(f.images);
  ASSERT_EQ(ico.size(), 22 + f.files[0].size());
  EXPECT_EQ(le16(ico, 4), 1u);
  EXPECT_EQ(ico[6], 0);
  EXPECT_EQ(ico[7], 0);
  // The offset field is at 6 + 12 = 18, and the image follows the header and the single entry at 6
  // + 16 = 22.
  EXPECT_EQ(le32(ico, 18), 22u);
}

TEST(IcoFile, WithoutImagesIsAHeaderOnly) {
  // Six bytes: a zero word, type 1 and a count of 0. Without entries the two formats do not
  // differ.
  EXPECT_EQ(icoFile({}), (Bytes{0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(iconGroup({}), (Bytes{0, 0, 1, 0, 0, 0}));
}

TEST(IconGroup, Is104BytesWithEntriesLargestFirstNumbered1To7) {
  for (const auto& order : {kLargestFirst, kShuffled}) {
    const Fixture f(order);
    const Bytes group = iconGroup(f.images);
    // 6 + 7 * 14 = 104. An entry is two bytes shorter than in the file, as it ends in a 2-byte id
    // where the file has a 4-byte offset.
    ASSERT_EQ(group.size(), 104u);
    EXPECT_EQ(le16(group, 0), 0u);
    EXPECT_EQ(le16(group, 2), 1u);
    EXPECT_EQ(le16(group, 4), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
      const int size = kLargestFirst[i];
      SCOPED_TRACE("entry " + std::to_string(i));
      const std::size_t e = 6 + 14 * i;
      EXPECT_EQ(group[e], size == 256 ? 0 : size);
      EXPECT_EQ(group[e + 1], size == 256 ? 0 : size);
      EXPECT_EQ(group[e + 2], 0);
      EXPECT_EQ(group[e + 3], 0);
      EXPECT_EQ(le16(group, e + 4), 1u);
      EXPECT_EQ(le16(group, e + 6), 32u);
      EXPECT_EQ(le32(group, e + 8), fakePng(size).size());
      EXPECT_EQ(le16(group, e + 12), i + 1);
    }
  }
}

TEST(IconIds, NumberTheImagesFromTheLargestInTheOrderGiven) {
  struct Case {
    std::vector<int> sizes;
    std::vector<int> ids;
  };
  // An id is the image's rank by size, returned at the image's own position. In the shuffled list
  // 48 comes first but is the fourth largest, so the first id is 4, and 256 in third place gets 1.
  const Case cases[] = {
      {kLargestFirst, {1, 2, 3, 4, 5, 6, 7}},
      {kShuffled, {4, 7, 1, 5, 2, 6, 3}},
      {{16, 32}, {2, 1}},
      {{32, 32, 16}, {1, 2, 3}},  // equal sizes keep their order
  };
  for (const Case& c : cases) {
    const Fixture f(c.sizes);
    EXPECT_EQ(iconIds(f.images), c.ids);
  }
}

TEST(IconIds, AgreeWithTheGroupEntries) {
  const Fixture f(kShuffled);
  const Bytes group = iconGroup(f.images);
  const std::vector<int> ids = iconIds(f.images);
  for (std::size_t i = 0; i < f.images.size(); ++i) {
    // Ids count from 1 and entries from 0. The 48-pixel image has id 4, so its entry is number 3,
    // at 6 + 14 * 3 = 48.
    const std::size_t e = 6 + 14 * static_cast<std::size_t>(ids[i] - 1);
    // The cast turns 256 into 0, which is just how the entry stores that width.
    EXPECT_EQ(group[e], static_cast<std::uint8_t>(f.images[i].size));
    EXPECT_EQ(le32(group, e + 8), f.files[i].size());
  }
}

}  // namespace
}  // namespace vorna::resources
