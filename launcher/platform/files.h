#pragma once
// Files and folders.
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorna::platform {

// Creates the folder together with every missing parent, with default
// security. True when the folder exists afterwards.
bool createFolders(std::string_view path);

// True when a file-status query on the path succeeds (file or folder).
bool pathExists(std::string_view path);

// The size of the file in bytes; none when the query fails.
std::optional<std::uint64_t> fileSize(std::string_view path);

// Deletes the file, read-only or not. True when it is gone afterwards.
bool removeFile(std::string_view path);

}  // namespace vorna::platform
