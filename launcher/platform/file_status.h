#pragma once
// What a file-status query tells about a file, and removing one.
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorna::platform {

// The size of the file in bytes; none when the query fails.
std::optional<std::uint64_t> fileSize(std::string_view path);

// Deletes the file, read-only or not. True when it is gone afterwards.
bool removeFile(std::string_view path);

}  // namespace vorna::platform
