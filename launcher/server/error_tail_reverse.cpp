#include "server/error_tail_reverse.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "server/error_tail.h"

namespace vorna {
namespace {

// The two most recently used blocks of the file. Scanning backwards for line
// ends and then reading a line forwards touches the same one or two blocks,
// so each byte near the end is read from the file once.
class BlockCache {
 public:
  BlockCache(std::uint64_t size, const ReadAt& read, std::size_t blockSize)
      : size_(size), read_(read), blockSize_(blockSize ? blockSize : 1) {}

  std::size_t blockSize() const { return blockSize_; }
  bool failed() const { return failed_; }

  // The bytes of block `index`; empty after a failed read.
  std::string_view block(std::uint64_t index) {
    for (Slot& s : slots_)
      if (s.valid && s.index == index) {
        s.used = ++clock_;
        return s.data;
      }
    Slot& s = slots_[0].used <= slots_[1].used ? slots_[0] : slots_[1];
    s.valid = false;
    const std::uint64_t start = index * blockSize_;
    const std::size_t len =
        static_cast<std::size_t>(std::min<std::uint64_t>(blockSize_, size_ - start));
    s.data.resize(len);
    // A file read may give fewer bytes than asked without being at its end.
    for (std::size_t got = 0; got < len;) {
      const auto n = read_(start + got, s.data.data() + got, len - got);
      if (!n || *n == 0 || *n > len - got) {
        failed_ = true;
        return {};
      }
      got += *n;
    }
    s.index = index;
    s.valid = true;
    s.used = ++clock_;
    return s.data;
  }

 private:
  struct Slot {
    std::uint64_t index = 0;
    std::uint64_t used = 0;
    bool valid = false;
    std::string data;
  };
  std::uint64_t size_;
  const ReadAt& read_;
  std::size_t blockSize_;
  std::array<Slot, 2> slots_;
  std::uint64_t clock_ = 0;
  bool failed_ = false;
};

// Calls `piece` for the bytes of [start, end) in order, block by block and
// without the "\r"s, which the forward reading removes before it looks at
// lines. False after a failed read.
template <typename Piece>
bool forEachPiece(BlockCache& cache, std::uint64_t start, std::uint64_t end, Piece&& piece) {
  const std::size_t bs = cache.blockSize();
  while (start < end) {
    const std::uint64_t index = start / bs;
    const std::string_view b = cache.block(index);
    if (cache.failed()) return false;
    const std::uint64_t blockStart = index * bs;
    const std::size_t from = static_cast<std::size_t>(start - blockStart);
    const std::size_t to =
        static_cast<std::size_t>(std::min<std::uint64_t>(end - blockStart, b.size()));
    std::string_view bytes = b.substr(from, to - from);
    while (!bytes.empty()) {
      const std::size_t cr = bytes.find('\r');
      if (cr != 0) piece(bytes.substr(0, cr));
      if (cr == std::string_view::npos) break;
      bytes.remove_prefix(cr + 1);
    }
    start = blockStart + to;
  }
  return true;
}

constexpr std::string_view kMarkers[] = {"ExperimentalWarning", "trace-warnings"};
constexpr std::size_t kLongestMarker = 19;

// Decides, from a line's bytes fed in pieces, whether errorTail() keeps the
// line: not blank, and free of the runtime's warning markers. A marker or a
// white-space character may be split between pieces.
class LineTest {
 public:
  void feed(std::string_view piece) {
    if (warning_) return;
    if (blank_) {
      std::size_t i = 0;
      while (i < piece.size() && stepBlank(static_cast<unsigned char>(piece[i]))) ++i;
      // White space holds no marker, so none can have begun yet.
      if (i == piece.size()) return;
      blank_ = false;
    }
    // A marker across the join of the pieces before and this one.
    std::array<char, 2 * (kLongestMarker - 1)> joint;
    const std::size_t head = std::min(piece.size(), kLongestMarker - 1);
    std::copy_n(carry_.begin(), carryLen_, joint.begin());
    std::copy_n(piece.begin(), head, joint.begin() + carryLen_);
    const std::string_view joined(joint.data(), carryLen_ + head);
    if (holdsMarker(joined) || holdsMarker(piece)) {
      warning_ = true;
      return;
    }
    const std::string_view last = piece.size() > head ? piece : joined;
    carryLen_ = std::min(last.size(), kLongestMarker - 1);
    std::copy_n(last.end() - carryLen_, carryLen_, carry_.begin());
  }

  bool kept() const { return !warning_ && !(blank_ && state_ == 0); }

 private:
  static bool holdsMarker(std::string_view s) {
    for (std::string_view m : kMarkers)
      if (s.find(m) != std::string_view::npos) return true;
    return false;
  }

  // White space as errorTail() trims it, byte by byte: the ASCII controls
  // \t..\r, the blank, and the UTF-8 forms of U+0085, U+00A0, U+1680,
  // U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000. The state is
  // how much of a multi-byte form has been seen. False at the first byte
  // that can belong to no white-space character.
  bool stepBlank(unsigned char b) {
    switch (state_) {
      case 0:
        if ((b >= 0x09 && b <= 0x0D) || b == 0x20) return true;
        if (b == 0xC2) return state_ = kC2, true;
        if (b == 0xE1) return state_ = kE1, true;
        if (b == 0xE2) return state_ = kE2, true;
        if (b == 0xE3) return state_ = kE3, true;
        return false;
      case kC2:
        state_ = 0;
        return b == 0x85 || b == 0xA0;
      case kE1:
        state_ = kE1_9A;
        return b == 0x9A;
      case kE1_9A:
        state_ = 0;
        return b == 0x80;
      case kE2:
        if (b == 0x80) return state_ = kE2_80, true;
        if (b == 0x81) return state_ = kE2_81, true;
        return false;
      case kE2_80:
        state_ = 0;
        return (b >= 0x80 && b <= 0x8A) || b == 0xA8 || b == 0xA9 || b == 0xAF;
      case kE2_81:
        state_ = 0;
        return b == 0x9F;
      case kE3:
        state_ = kE3_80;
        return b == 0x80;
      case kE3_80:
        state_ = 0;
        return b == 0x80;
    }
    return false;
  }

  enum : unsigned char { kC2 = 1, kE1, kE1_9A, kE2, kE2_80, kE2_81, kE3, kE3_80 };
  unsigned char state_ = 0;
  bool blank_ = true;
  bool warning_ = false;
  std::array<char, kLongestMarker - 1> carry_;  // the line's last bytes so far
  std::size_t carryLen_ = 0;
};

struct Range {
  std::uint64_t start, end;
};

}  // namespace

std::optional<std::string> errorTailFromEnd(std::uint64_t fileSize, const ReadAt& read,
                                            std::size_t blockSize) {
  BlockCache cache(fileSize, read, blockSize);
  const std::size_t bs = cache.blockSize();

  // Lines from the last one backwards, until enough are kept or the file's
  // start is reached. A line runs from after a "\n" to before the next one.
  std::vector<Range> kept;
  std::uint64_t lineEnd = fileSize;
  for (;;) {
    std::uint64_t lineStart = 0;
    for (std::uint64_t pos = lineEnd; pos > 0;) {
      const std::uint64_t index = (pos - 1) / bs;
      const std::string_view b = cache.block(index);
      if (cache.failed()) return std::nullopt;
      const std::uint64_t blockStart = index * bs;
      const std::size_t nl = b.rfind('\n', static_cast<std::size_t>(pos - 1 - blockStart));
      if (nl != std::string_view::npos) {
        lineStart = blockStart + nl + 1;
        break;
      }
      pos = blockStart;
    }

    LineTest test;
    if (!forEachPiece(cache, lineStart, lineEnd, [&](std::string_view p) { test.feed(p); }))
      return std::nullopt;
    if (test.kept()) kept.push_back({lineStart, lineEnd});
    if (kept.size() == kErrorTailLines || lineStart == 0) break;
    lineEnd = lineStart - 1;  // before the "\n" that ends the line above
  }

  // Of each kept line only as much as readableLine() can look at: no
  // character takes more than 4 bytes, so these bytes (less the "\r"s) hold
  // one character more than a shown line, and a line of gigabytes costs no
  // more memory or reading.
  constexpr std::size_t kLineBytes = 4 * (kTailLineChars + 1);
  std::string out;
  std::string line;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    line.clear();
    for (std::uint64_t from = it->start; from < it->end && line.size() < kLineBytes;) {
      const std::uint64_t to = std::min<std::uint64_t>(it->end, from + kLineBytes - line.size());
      if (!forEachPiece(cache, from, to, [&](std::string_view p) { line += p; }))
        return std::nullopt;
      from = to;
    }
    if (it != kept.rbegin()) out += '\n';
    out += readableLine(line);
  }
  return out;
}

}  // namespace vorna
