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

// Waits until the icon's tooltip says the server runs. The menu is built
// before the startup task starts, so clicks are answered from here on.
bool waitRunning(Ms timeout = 30s);


// The launcher's open menu and its message boxes as its own process sees
// them, read by the reader DLL (tests/wine/tray/menu_reader.cpp) loaded into
// it: one line per menu entry ("separator", "item <checked 0|1> <title>"),
// then one per box ("box <icon> buttons <control ids>"); a line saying what
// went wrong when nothing could be read.
std::vector<std::string> seenFromInside(const Proc& launcher);

}  // namespace vorna::test
