#pragma once
// Where a program given without a folder is looked for: the folders of the
// PATH search path, never the current folder.
#include <string>
#include <string_view>
#include <vector>

namespace vorna {

// True for a program named without any folder or drive ("explorer.exe").
bool isBareName(std::string_view program);

// The full paths to try, in order, for a bare name and a PATH value. Entries
// may be quoted; empty entries and entries that are not absolute (".", "bin",
// "C:bin", "\bin") are skipped, since they would search the current folder or
// one below it. A name without an extension is tried with ".exe" as well.
std::vector<std::string> pathCandidates(std::string_view name, std::string_view pathValue);

}  // namespace vorna
