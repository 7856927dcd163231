#pragma once
// Where Edge and Chrome install themselves, as paths to look for.
#include <string>
#include <string_view>
#include <vector>

namespace vorna {

// The values of the three folders a browser may be installed under; empty
// when the variable is unset or empty.
struct BrowserBases {
  std::string_view programFilesX86;  // "ProgramFiles(x86)"
  std::string_view programFiles;     // "ProgramFiles"
  std::string_view localAppData;     // "LOCALAPPDATA" (per-user installs)
};

// The browser programs to try, best first: Edge before Chrome, and for each
// the 32-bit program folder, the 64-bit one, then the per-user one. A base
// that is empty forms no candidate (joined with nothing, the path would
// point into the current folder).
std::vector<std::string> browserCandidates(const BrowserBases& bases);

}  // namespace vorna
