#pragma once
// Reads a VS_VERSIONINFO block as a tree of nodes. Every node is a length,
// a value length, a type (1 text, 0 binary), a zero-terminated UTF-16 key,
// the value, and the child nodes, each part aligned on 4 bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorna::test {

struct VersionNode {
  std::u16string key;
  std::uint16_t type = 0;
  std::uint16_t valueLength = 0;        // as stored: UTF-16 units for text, bytes for binary
  std::vector<std::uint8_t> value;      // the value's bytes
  std::vector<VersionNode> children;

  const VersionNode* child(std::u16string_view k) const;
  // A text value without its terminating zero.
  std::u16string text() const;
};

std::optional<VersionNode> readVersionBlock(std::span<const std::uint8_t> block, std::string& why);

}  // namespace vorna::test
