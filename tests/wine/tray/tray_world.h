#pragma once
// What the tray tests share: a launcher started into the tray and watched
// through its window, its icon and its tooltip.
#include <string>
#include <vector>

#include "harness/harness.h"
#include "harness/tray_driver.h"

namespace vorna::test {

// The icon's tooltip in one of the server's states (" - starting...", ...).
std::string tipFor(const std::string& state);
// appName + " - running at " + url.
std::string runningTip();

struct TrayLauncher {
  Proc proc;
  HWND window = nullptr;
};

// Starts the installation's launcher (in the background by default, so that
// no program window is opened at start) and waits until its tray window and
// icon exist. Reports a failure and gives a null window when they do not.
TrayLauncher startInTray(const Install& inst,
                         const std::vector<std::string>& args = {"--background"});

// Waits until the icon's tooltip says the server runs. The menu loop starts
// right after the startup task, which by then has had its answer, so the
// loop waits for clicks from here on.
bool waitRunning(Ms timeout = 30s);


}  // namespace vorna::test
