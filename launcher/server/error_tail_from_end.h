#pragma once
// The tail of the server's error log, read from the end of the file: the same
// text as errorTail() of the whole file, without reading more of it than the
// last lines need. A server that spews errors for days leaves a log of
// gigabytes, and the warning box must not wait for all of it (nor hold it
// in memory).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vorna {

// Reads up to `size` bytes of the file at `offset` into `buf`; gives the
// number of bytes read, or nullopt when the read fails.
using ReadAt =
    std::function<std::optional<std::size_t>(std::uint64_t offset, char* buf, std::size_t size)>;

inline constexpr std::size_t kTailBlockSize = std::size_t{64} * 1024;

// errorTail() of the first `fileSize` bytes of a file, read from its end: a
// window of `blockSize` bytes at the end, widened (each byte read once) until
// the whole lines in it hold enough kept lines, or it holds the whole file;
// then the forward rule gives the result. Nullopt
// when a read fails or comes back short, as a file cut while it is read
// does: the caller treats that as an unreadable log.
std::optional<std::string> errorTailFromEnd(std::uint64_t fileSize, const ReadAt& read,
                                            std::size_t blockSize = kTailBlockSize);

}  // namespace vorna
