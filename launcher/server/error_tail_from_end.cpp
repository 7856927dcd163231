#include "server/error_tail_from_end.h"

#include <algorithm>
#include <string_view>

#include "server/error_tail.h"

namespace vorna {
namespace {

// A window never widens by more than this at once, so a log of blank lines
// or warnings is read in pieces of bounded size.
constexpr std::size_t kMostAtOnce = std::size_t{1024} * 1024;

// Reads exactly `n` bytes at `offset` into the front of `out`; false when a
// read fails or comes back empty (the file was cut while it was read).
bool readInFront(const ReadAt& read, std::uint64_t offset, std::size_t n, std::string& out) {
  std::string piece(n, '\0');
  // A file read may give fewer bytes than asked without being at its end.
  for (std::size_t got = 0; got < n;) {
    const auto r = read(offset + got, piece.data() + got, n - got);
    if (!r || *r == 0 || *r > n - got) return false;
    got += *r;
  }
  out.insert(0, piece);
  return true;
}

// Of a line whose start has not been read yet, the bytes past this many are
// dropped once they can no longer change what the line gives (see below),
// so a log of one gigabyte-long line is read in bounded memory and time.
constexpr std::size_t kLineFront = 4096;

// `partial` is the end of a line whose start lies before it. Shortens it so
// that any text put in front of it gives, under the forward rule, what it
// gives with the whole of `partial`:
// - once it holds a runtime warning the line is dropped whatever comes in
//   front, and one copy of the marker keeps that;
// - else, when its front already holds more characters than a box shows,
//   one of them no white space, the rest can neither be shown, nor make the
//   line blank, nor complete a marker begun in front of it.
// A sequence begun in front may take up to three bytes at its start, so the
// characters are counted from the first byte after them that starts one.
void shortenPartialLine(std::string& partial) {
  if (partial.size() <= 2 * kLineFront) return;
  if (isRuntimeWarning(withoutReturns(partial))) {
    partial = "ExperimentalWarning";
    return;
  }
  const std::string front = withoutReturns(std::string_view(partial).substr(0, kLineFront - 4));
  std::size_t from = 3;
  while (from < front.size() && (static_cast<unsigned char>(front[from]) & 0xC0) == 0x80) ++from;
  if (from >= front.size()) return;
  const std::string_view counted = std::string_view(front).substr(from);
  // errorTail() of one line that holds no warning: nothing when it is blank,
  // the line itself when a box shows it whole, else the line cut.
  const std::string shown = errorTail(counted);
  if (shown.empty() || shown == counted) return;
  partial.resize(kLineFront);
}

std::size_t lineCount(std::string_view joined) {
  return joined.empty() ? 0 : static_cast<std::size_t>(std::count(joined.begin(), joined.end(), '\n')) + 1;
}

}  // namespace

std::optional<std::string> errorTailFromEnd(std::uint64_t fileSize, const ReadAt& read,
                                            std::size_t blockSize) {
  // The window: the file's bytes from `start` to its end, its first line
  // perhaps begun before `start`. Whole lines that are not kept are left out
  // of it as it widens; errorTail() drops them anyway, so the window gives
  // what the whole file gives.
  std::string window;
  std::uint64_t start = fileSize;
  std::size_t widen = std::max<std::size_t>(blockSize, 1);
  for (;;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(widen, start));
    if (!readInFront(read, start - n, n, window)) return std::nullopt;
    start -= n;
    if (start == 0) return errorTail(window);

    std::size_t firstEnd = window.find('\n');
    if (firstEnd == std::string::npos) {
      shortenPartialLine(window);
    } else if (firstEnd > 2 * kLineFront) {
      std::string partial = window.substr(0, firstEnd);
      shortenPartialLine(partial);
      window.replace(0, firstEnd, partial);
      firstEnd = partial.size();
    }
    if (firstEnd != std::string::npos) {
      std::string kept = errorTail(std::string_view(window).substr(firstEnd + 1));
      if (lineCount(kept) >= kErrorTailLines) return kept;
      window.resize(firstEnd + 1);
      window += kept;
    }
    widen = std::min(widen * 2, std::max(kMostAtOnce, blockSize));
  }
}

}  // namespace vorna
