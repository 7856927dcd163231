#include <windows.h>

#include <string>

#include "core/layout.h"
#include "platform/files.h"
#include "platform/module_path.h"
#include "platform/text.h"

namespace vorna {

void setupLayout() {
  setLayout(layoutFor(platform::toUtf8(platform::exePathW())));
  platform::createFolders(layout().dataDir);  // a failure passes without a word
}

}  // namespace vorna
