#pragma once
// The user's known folders, as the shell reports them.
#include <optional>
#include <string>

namespace vorna::platform {

// The current user's Documents folder (FOLDERID_Documents, default flags);
// none when the shell cannot give it, for instance when the folder it is
// redirected to does not exist.
std::optional<std::string> documentsFolder();

}  // namespace vorna::platform
