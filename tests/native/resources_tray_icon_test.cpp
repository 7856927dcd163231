// The tray icon as the program holds it, and the icon files the executable's
// resources are built from (launcher/resources/icons): one set of images.
#include "resources/tray_icon.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "icon_layout.h"

namespace vorna::resources {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The order of the entries in the tray icon, used both to check them and to rebuild the same file
// from the PNGs on disk.
constexpr int kSmallestFirst[] = {16, 24, 32, 48, 64, 128, 256};

std::uint32_t le16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t le32(const Bytes& b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }
// PNG stores its numbers with the high byte first, unlike the icon directory. The bytes are
// widened before the shift, since a byte of 0x80 or more moved up by 24 would not fit a signed
// int.
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The CRC that PNG uses, worked out bit by bit without a table. The bracket with "0u -" is all
// ones if the lowest bit is set and zero if not, so the polynomial is mixed in without a branch.
// For the four bytes "IEND" the result is 0xAE426082.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

Bytes trayBytes() {
  const auto ico = trayIcon();
  return {ico.begin(), ico.end()};
}

// Cuts the images out of the icon by their directory entries, keyed by width. Two entries of one
// width would leave a single item, so the callers' check for seven images also shows that the
// widths differ.
std::map<int, Bytes> trayImages() {
  const Bytes b = trayBytes();
  std::map<int, Bytes> images;
  for (std::size_t i = 0; i < le16(b, 4); ++i) {
    const std::size_t e = 6 + 16 * i;
    const std::size_t length = le32(b, e + 8), offset = le32(b, e + 12);
    // An entry that points past the end is left out, which then shows as a missing image instead
    // of a read outside the vector.
    if (offset + length > b.size()) continue;
    images[b[e] == 0 ? 256 : b[e]] = Bytes(b.begin() + static_cast<std::ptrdiff_t>(offset),
                                           b.begin() + static_cast<std::ptrdiff_t>(offset + length));
  }
  return images;
}

// Starts from this source file's path as the compiler was given it. If that path is relative, the
// tests must run from a folder where it still leads here.
std::filesystem::path iconsDir() {
  return std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "launcher" / "resources" / "icons";
}

// A file that cannot be opened gives an empty vector and no exception, so a missing file shows up
// as a failed comparison in the caller.
Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Chunk {
  std::string type;
  Bytes data;
};

// The chunks of a PNG file, checking signature, lengths and CRCs on the way.
std::vector<Chunk> chunks(const Bytes& png) {
  static const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<Chunk> out;
  // The size is tested first, because std::equal reads eight bytes from png without knowing where
  // it ends.
  if (png.size() < 8 || !std::equal(signature.begin(), signature.end(), png.begin())) {
    ADD_FAILURE() << "no PNG signature";
    return out;
  }
  std::size_t at = 8;
  while (at < png.size()) {
    // Each chunk has 12 bytes besides its data: length, type and CRC, of four bytes each. The
    // first half makes sure the length can be read before the second half uses it. Comparing with
    // what remains, instead of adding the length to the position, keeps a huge length from
    // wrapping round.
    if (png.size() - at < 12 || png.size() - at - 12 < be32(png, at)) {
      ADD_FAILURE() << "chunk runs past the end of the file at " << at;
      return out;
    }
    const std::size_t length = be32(png, at);
    // The CRC covers the type and the data but not the length field, hence length + 4 bytes from
    // at + 4. It is stored right after the data.
    EXPECT_EQ(crc32(&png[at + 4], length + 4), be32(png, at + 8 + length)) << "CRC of the chunk at " << at;
    out.push_back({std::string(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               png.begin() + static_cast<std::ptrdiff_t>(at + 8)),
                   Bytes(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                         png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length))});
    at += 12 + length;
  }
  return out;
}

TEST(TrayIcon, IsAnIcoFileOfSevenImagesSmallestFirstBackToBack) {
  const Bytes ico = trayBytes();
  // The header and seven entries must be there before the fixed positions below are read.
  ASSERT_GE(ico.size(), 118u);
  EXPECT_EQ(le16(ico, 0), 0u);
  EXPECT_EQ(le16(ico, 2), 1u);
  ASSERT_EQ(le16(ico, 4), 7u);
  std::size_t offset = 118;
  for (std::size_t i = 0; i < 7; ++i) {
    const int size = kSmallestFirst[i];
    SCOPED_TRACE("entry " + std::to_string(i));
    const std::size_t e = 6 + 16 * i;
    EXPECT_EQ(ico[e], size == 256 ? 0 : size);
    EXPECT_EQ(ico[e + 1], size == 256 ? 0 : size);
    EXPECT_EQ(ico[e + 2], 0);
    EXPECT_EQ(ico[e + 3], 0);
    EXPECT_EQ(le16(ico, e + 4), 1u);
    EXPECT_EQ(le16(ico, e + 6), 32u);
    EXPECT_EQ(le32(ico, e + 12), offset);
    // Each offset is checked against the sum of the lengths before it, so a gap or an overlap
    // fails at the entry where it begins.
    offset += le32(ico, e + 8);
  }
  EXPECT_EQ(ico.size(), offset) << "the file ends with the 256-pixel image";
}

TEST(TrayIcon, ImagesAreSquareRgbaPngsWithOnlyHeaderDataAndEnd) {
  const auto images = trayImages();
  ASSERT_EQ(images.size(), 7u);
  for (const auto& [size, png] : images) {
    SCOPED_TRACE("image of " + std::to_string(size) + " pixels");
    const auto list = chunks(png);
    // A header, at least one data chunk and the end. This has to stop the test, since chunks() can
    // return an empty list after a failure, and front() and back() need an element.
    ASSERT_GE(list.size(), 3u);
    EXPECT_EQ(list.front().type, "IHDR");
    EXPECT_EQ(list.back().type, "IEND");
    EXPECT_TRUE(list.back().data.empty());
    // Everything between the first and last chunk must be image data, so an added text, colour
    // profile or gamma chunk fails.
    for (std::size_t i = 1; i + 1 < list.size(); ++i) EXPECT_EQ(list[i].type, "IDAT");
    const Bytes& h = list.front().data;
    ASSERT_EQ(h.size(), 13u);
    EXPECT_EQ(be32(h, 0), static_cast<std::uint32_t>(size));  // width
    EXPECT_EQ(be32(h, 4), static_cast<std::uint32_t>(size));  // height
    EXPECT_EQ(h[8], 8);                                       // bits per channel
    EXPECT_EQ(h[9], 6);                                       // colour type: RGBA
    EXPECT_EQ(h[10], 0);                                      // deflate
    EXPECT_EQ(h[11], 0);                                      // adaptive filtering
    EXPECT_EQ(h[12], 0);                                      // not interlaced
  }
}

// The resource script embeds these files; the tray icon must hold the same
// images, and the group directory must describe them.
TEST(TrayIcon, HoldsTheImagesOfTheIconFilesAndTheGroupDescribesThem) {
  const auto images = trayImages();
  ASSERT_EQ(images.size(), 7u);
  std::vector<Bytes> files;
  for (int size : kSmallestFirst) {
    // The file name carries the pixel size, and what it holds is compared byte for byte: saving a
    // PNG again with the same pixels but other compression fails too.
    files.push_back(readFile(iconsDir() / ("icon_" + std::to_string(size) + ".png")));
    EXPECT_EQ(files.back(), images.at(size)) << "icon_" << size << ".png";
  }
  std::vector<IconImage> list;
  for (std::size_t i = 0; i < files.size(); ++i) list.push_back({kSmallestFirst[i], files[i]});
  // The group stores each image's length and id, so a PNG that changes its length also needs a new
  // app_group.bin.
  EXPECT_EQ(readFile(iconsDir() / "app_group.bin"), iconGroup(list));
  // Rebuilding the whole icon from the files covers the directory as well as the images.
  EXPECT_EQ(trayBytes(), icoFile(list));
}

}  // namespace
}  // namespace vorna::resources
