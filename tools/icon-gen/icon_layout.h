#pragma once
// The two containers that carry the application icon's images: the ICO file
// that the tray facility loads, and the icon group directory (RT_GROUP_ICON)
// that Windows reads from the executable's resources. Both list the same PNG
// images; they differ only in entry order, entry size and how an entry finds
// its image (a file offset in the ICO file, a resource id in the group).
#include <cstdint>
#include <span>
#include <vector>

namespace vorna::resources {

// One square image of the icon, stored as a complete PNG file.
struct IconImage {
  int size;  // width and height in pixels, 1 to 256
  std::span<const std::uint8_t> png;
};

// An ICO file: header, one 16-byte entry per image smallest first, then the
// images back to back in the entries' order. The order of `images` does not
// matter; images of equal size keep their relative order.
std::vector<std::uint8_t> icoFile(std::span<const IconImage> images);

// An RT_GROUP_ICON directory: header and one 14-byte entry per image, largest
// first. The images are numbered as RT_ICON resources in that order: the
// largest is id 1 (see iconIds).
std::vector<std::uint8_t> iconGroup(std::span<const IconImage> images);

// The RT_ICON id of each image of `images`, in the order given.
std::vector<int> iconIds(std::span<const IconImage> images);

}  // namespace vorna::resources
