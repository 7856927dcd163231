/*
 * Parses a version block by recursion: a node reads its own header, key and value, then reads
 * children until its stated length is used up. Both lookups work on the finished tree, which owns
 * copies of its text and bytes. Any malformed node ends the whole read with a reason in why.
 */
#include "version_block.h"

namespace vorna::test {
namespace {

std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::size_t align4(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

// Offsets are counted from the start of the whole block, which the resource
// data places on a 4-byte boundary.
bool readNode(std::span<const std::uint8_t> b, std::size_t at, int depth, VersionNode& node,
              std::string& why) {
  if (depth > 4) {
    why = "version block nested too deep";
    return false;
  }
  if (at + 6 > b.size()) {
    why = "version node outside the block";
    return false;
  }
  const std::size_t length = u16(b, at);
  const std::size_t end = at + length;
  // The 6 bytes of the header are the least a node can take. A shorter length, such as 0, would
  // keep the loop over the children from moving forward.
  if (length < 6 || end > b.size()) {
    why = "version node length out of range";
    return false;
  }
  node.valueLength = u16(b, at + 2);
  node.type = u16(b, at + 4);
  std::size_t p = at + 6;
  for (;;) {
    if (p + 2 > end) {
      why = "version node key not terminated";
      return false;
    }
    const char16_t c = u16(b, p);
    p += 2;
    if (c == 0) break;
    node.key += c;
  }
  p = align4(p);
  // Text lengths count UTF-16 units: with type 1, a valueLength of 4 means 8 bytes.
  const std::size_t valueBytes = node.type == 1 ? 2u * node.valueLength : node.valueLength;
  if (p + valueBytes > end) {
    why = "version node value outside the node";
    return false;
  }
  node.value.assign(b.begin() + static_cast<std::ptrdiff_t>(p),
                    b.begin() + static_cast<std::ptrdiff_t>(p + valueBytes));
  p = align4(p + valueBytes);
  while (p < end) {
    VersionNode kid;
    if (!readNode(b, p, depth + 1, kid, why)) return false;
    p = align4(p + u16(b, p));
    node.children.push_back(std::move(kid));
  }
  return true;
}

}  // namespace

const VersionNode* VersionNode::child(std::u16string_view k) const {
  for (const auto& c : children) {
    if (c.key == k) return &c;
  }
  return nullptr;
}

std::u16string VersionNode::text() const {
  std::u16string s;
  for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
    s += static_cast<char16_t>(value[i] | value[i + 1] << 8);
  }
  // Removes one zero at most, so any further zeros stay visible to the caller.
  if (!s.empty() && s.back() == u'\0') s.pop_back();
  return s;
}

std::optional<VersionNode> readVersionBlock(std::span<const std::uint8_t> block, std::string& why) {
  VersionNode root;
  if (!readNode(block, 0, 0, root, why)) return std::nullopt;
  return root;
}

}  // namespace vorna::test
