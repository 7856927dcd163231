#pragma once
// Whether the installation the launcher runs from is whole.
#include <string>
#include <string_view>

#include "core/layout.h"

namespace vorna {

// The folder inside the program folder where the setup keeps the installed
// files while it writes the new version's. The setup removes it once every
// new file is in place, or once the installed files are back in their places;
// a launcher that finds it runs among the files of a setup that was ended
// part-way, some of one version and some of another, or some missing.
inline constexpr std::string_view kSetAsideFolder = "setup-replaced-files";

// Why the installation at the layout is not whole, a line for the log and
// the box; empty when it is whole as far as its files show. `exists` tells
// whether a path names a file or a folder.
std::string incompleteInstallation(const Layout& l, bool (*exists)(std::string_view));

// The box that asks the user to run the setup again, for that reason.
std::string incompleteInstallationBox(std::string_view appName, std::string_view reason);

}  // namespace vorna
