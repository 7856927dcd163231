#pragma once
// The installation layout, worked out once at start from the executable's path.
#include <string>
#include <string_view>

namespace vorna {

struct Layout {
  std::string exeDir;   // folder of the running executable
  std::string dataDir;  // exeDir\data: the books and the logs
  std::string nodeExe;  // exeDir\runtime\node.exe
};

// The layout for an executable at exePath; an empty path gives exeDir ".".
Layout layoutFor(std::string_view exePath);

// The process's layout. Set once by the main thread before any other thread
// starts (setupLayout), read without a lock afterwards.
const Layout& layout();
void setLayout(Layout l);

// Windows side: asks for the executable's path, sets the layout and creates
// the data folder (failures pass without a word).
void setupLayout();

}  // namespace vorna
