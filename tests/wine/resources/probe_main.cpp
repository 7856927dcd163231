// A stand-in executable that carries the launcher's resources and its tray
// icon data, built with the same hook as the launcher, so the resources can
// be checked for settings that no launcher of this build has.
#include "resources/tray_icon.h"

int main() { return vorna::resources::trayIcon().empty() ? 1 : 0; }
