#include "icon_layout.h"

#include <algorithm>
#include <numeric>

namespace vorna::resources {
namespace {

constexpr std::size_t kHeaderBytes = 6;
constexpr std::size_t kIcoEntryBytes = 16;

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

void putHeader(std::vector<std::uint8_t>& out, std::size_t count) {
  put16(out, 0);  // reserved
  put16(out, 1);  // type: icon
  put16(out, static_cast<std::uint32_t>(count));
}

// The fields that both kinds of entry begin with. A size of 256 does not fit
// the byte and is written as 0, as the format prescribes.
void putImageFields(std::vector<std::uint8_t>& out, const IconImage& image) {
  out.push_back(static_cast<std::uint8_t>(image.size));  // width
  out.push_back(static_cast<std::uint8_t>(image.size));  // height
  out.push_back(0);                                      // colour count: true colour
  out.push_back(0);                                      // reserved
  put16(out, 1);                                         // planes
  put16(out, 32);                                        // bits per pixel
  put32(out, static_cast<std::uint32_t>(image.png.size()));
}

// Indices into `images`, smallest image first; stable for equal sizes.
std::vector<std::size_t> smallestFirst(std::span<const IconImage> images) {
  std::vector<std::size_t> order(images.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return images[a].size < images[b].size;
  });
  return order;
}

// Largest first, with equal sizes in their given order.
std::vector<std::size_t> largestFirst(std::span<const IconImage> images) {
  std::vector<std::size_t> order(images.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return images[a].size > images[b].size;
  });
  return order;
}

}  // namespace

std::vector<std::uint8_t> icoFile(std::span<const IconImage> images) {
  const auto order = smallestFirst(images);
  std::size_t total = kHeaderBytes + kIcoEntryBytes * images.size();
  for (const auto& image : images) total += image.png.size();

  std::vector<std::uint8_t> out;
  out.reserve(total);
  putHeader(out, images.size());
  std::size_t offset = kHeaderBytes + kIcoEntryBytes * images.size();
  for (std::size_t i : order) {
    putImageFields(out, images[i]);
    put32(out, static_cast<std::uint32_t>(offset));
    offset += images[i].png.size();
  }
  for (std::size_t i : order) out.insert(out.end(), images[i].png.begin(), images[i].png.end());
  return out;
}

std::vector<std::uint8_t> iconGroup(std::span<const IconImage> images) {
  const auto order = largestFirst(images);
  std::vector<std::uint8_t> out;
  putHeader(out, images.size());
  int id = 1;
  for (std::size_t i : order) {
    putImageFields(out, images[i]);
    put16(out, static_cast<std::uint32_t>(id++));
  }
  return out;
}

std::vector<int> iconIds(std::span<const IconImage> images) {
  std::vector<int> ids(images.size());
  int id = 1;
  for (std::size_t i : largestFirst(images)) ids[i] = id++;
  return ids;
}

}  // namespace vorna::resources
