#pragma once
// The folder of every backup of the books, whoever makes it (the launcher's
// "Back up now" and --backup, the setup before it replaces the program).
#include <string>

namespace vorna {

// Documents\<appName> Backups; the profile's Documents when the shell cannot
// name the folder.
std::string backupsFolder();

}  // namespace vorna
