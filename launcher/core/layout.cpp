#include "core/layout.h"

#include "core/paths.h"

namespace vorna {
namespace {
// Never destroyed: tasks may still read it while the process ends.
Layout& storage() {
  static Layout* l = new Layout{".", "data", "runtime\\node.exe"};
  return *l;
}
}  // namespace

Layout layoutFor(std::string_view exePath) {
  Layout l;
  l.exeDir = parentPath(exePath);
  l.dataDir = joinPath({l.exeDir, "data"});
  l.nodeExe = joinPath({l.exeDir, "runtime", "node.exe"});
  return l;
}

const Layout& layout() { return storage(); }
void setLayout(Layout l) { storage() = std::move(l); }

}  // namespace vorna
