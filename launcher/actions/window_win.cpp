#include "actions/window.h"

#include <windows.h>

#include <string>
#include <utility>

#include "actions/window_browsers.h"
#include "core/names.h"
#include "platform/env_var.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "server/process.h"

namespace vorna {

std::string findAppBrowser() {
  // Read afresh on every call: a browser installed while the launcher runs is
  // found the next time the window is opened.
  const std::string x86 = platform::envVar("ProgramFiles(x86)");
  const std::string programFiles = platform::envVar("ProgramFiles");
  const std::string localAppData = platform::envVar("LOCALAPPDATA");
  for (std::string& candidate : browserCandidates({x86, programFiles, localAppData}))
    if (platform::pathExists(candidate)) return std::move(candidate);
  return {};
}

void openWindow() {
  const std::string browser = findAppBrowser();
  if (!browser.empty()) {
    ChildStart request;
    request.program = browser;
    request.args = {"--app=" + url(), "--no-first-run"};
    // The launcher keeps no hold on the window: the browser's process handle
    // closes at once, and the browser runs on by itself.
    Child child;
    if (!startChild(request, child)) return;
  }
  // Neither browser (or one that cannot start): the shell's default browser
  // still shows the program, in a tab instead of a window of its own.
  shellOpen(url());
}

}  // namespace vorna
