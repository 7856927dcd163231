#pragma once
// Environments for child processes, as lists of "NAME=value" entries in UTF-8.
#include <string>
#include <string_view>
#include <vector>

namespace vorna {

// An entry's name: its text before the first "=", where an "=" in the first
// position belongs to the name ("=C:=C:\Books" is named "=C:"). An entry
// without "=" is all name.
std::string_view envName(std::string_view entry);

// What every child is given: names made unique without regard to case (the
// last entry of a name wins), "SYSTEMROOT=" + systemRoot appended when no
// entry has that name, sorted by lower-cased name byte by byte. Empty entries
// are dropped: in a block they would end it early.
std::vector<std::string> prepareEnvironment(std::vector<std::string> entries,
                                            std::string_view systemRoot);

// The UTF-16 environment block of prepared entries: each entry followed by a
// NUL, and one more NUL at the end (two NULs for no entries at all).
std::u16string environmentBlock(const std::vector<std::string>& entries);

// The server's environment: the launcher's own entries in their order less
// PORT, HOST, DATA_DIR and NODE_OPTIONS (any case), then PORT, HOST,
// DATA_DIR and VORNA_LAUNCHER for this launcher.
std::vector<std::string> serverEnvironment(const std::vector<std::string>& own,
                                           std::string_view port, std::string_view dataDir,
                                           std::string_view version);

}  // namespace vorna
