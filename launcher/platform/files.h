#pragma once
// Files and folders.
#include <string_view>

namespace vorna::platform {

// Creates the folder together with every missing parent, with default
// security. True when the folder exists afterwards.
bool createFolders(std::string_view path);

// True when a file-status query on the path succeeds (file or folder).
bool pathExists(std::string_view path);

}  // namespace vorna::platform
