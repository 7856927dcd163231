// PLACEHOLDER until the program window, backup and Run value land. Delete
// with their arrival.
#include "actions/autostart.h"
#include "actions/backup.h"
#include "actions/window.h"

namespace vorna {
std::string findAppBrowser() { return {}; }
void openWindow() {}
void shellOpen(std::string_view) {}
void backup() {}
bool autoStartOn() { return false; }
void setAutoStart(bool) {}
}  // namespace vorna
