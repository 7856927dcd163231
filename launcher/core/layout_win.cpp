#include <windows.h>

#include <string>

#include "core/layout.h"
#include "platform/files.h"
#include "platform/text.h"

namespace vorna {
namespace {

// The full path of the running executable, of any length; empty on failure.
std::wstring exePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    if (buf.size() >= 32768 * 2) return {};  // beyond the longest path Windows knows
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

void setupLayout() {
  setLayout(layoutFor(platform::toUtf8(exePath())));
  platform::createFolders(layout().dataDir);  // a failure passes without a word
}

}  // namespace vorna
