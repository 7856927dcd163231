#include "tray/tray_world.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vorna::test {

std::string tipFor(const std::string& state) { return testAppName() + state; }
std::string runningTip() { return tipFor(" - running at " + testUrl()); }

TrayLauncher startInTray(const Install& inst, const std::vector<std::string>& args) {
  TrayLauncher t;
  t.proc = inst.launch(args);
  if (!t.proc) {
    ADD_FAILURE() << "the launcher did not start";
    return t;
  }
  t.window = waitTrayWindow(t.proc.pid, 15s);
  if (!t.window) {
    ADD_FAILURE() << "no tray window";
    return t;
  }
  if (!waitUntil([&] { return trayIconShown(t.window); }, 15s)) ADD_FAILURE() << "no tray icon";
  return t;
}

bool waitRunning(Ms timeout) { return waitTrayTip(runningTip(), timeout); }

}  // namespace vorna::test
