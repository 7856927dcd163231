#pragma once
// The error log read from its end gives the text that reading it whole
// gives, whatever the block size and however short the single reads are.
#include <cstring>

#include "check_support.h"
#include "server/error_tail.h"
#include "server/error_tail_from_end.h"

namespace vorna::fuzz {

// The file `text`, read at most `most` bytes at a time.
inline ReadAt readerOf(std::string_view text, std::size_t most) {
  return [text, most](std::uint64_t offset, char* buf,
                      std::size_t size) -> std::optional<std::size_t> {
    if (offset > text.size()) return std::nullopt;
    const std::size_t n = std::min({size, most, text.size() - static_cast<std::size_t>(offset)});
    std::memcpy(buf, text.data() + offset, n);
    return n;
  };
}

inline Finding checkErrorTailFromEnd(std::string_view input) {
  const Steered in = steered(input);
  const std::uint8_t steer = in.steer;
  const std::string_view text = in.data;
  // Small blocks put every kind of split at a block's edge.
  const std::size_t blockSize = (steer & 0x80) ? 4096 : 1 + steer % 37;
  const std::size_t most = (steer & 0x40) ? 1 + steer % 5 : blockSize;
  const std::string want = errorTail(text);
  const std::optional<std::string> got =
      errorTailFromEnd(text.size(), readerOf(text, most), blockSize);
  if (!got) return "errorTailFromEnd failed on [" + escaped(text) + "]";
  if (*got != want)
    return "errorTailFromEnd with blocks of " + std::to_string(blockSize) + " on [" +
           escaped(text) + "] gives [" + escaped(*got) + "], not [" + escaped(want) + "]";
  return std::nullopt;
}

}  // namespace vorna::fuzz
