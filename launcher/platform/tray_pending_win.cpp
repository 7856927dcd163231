// PLACEHOLDER until the tray facility lands: a hidden window and a message
// loop, without icon or menu. Delete with the facility's arrival.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "core/task.h"
#include "platform/tray.h"

namespace vorna::platform::tray {
namespace {
DWORD gThread = 0;
std::function<void()> gExit;
std::once_flag gExitOnce;
std::atomic<bool> gQuit{false};
}  // namespace
bool run(std::function<void()> onReady, std::function<void()> onExit) {
  gExit = std::move(onExit);
  gThread = GetCurrentThreadId();
  MSG m;
  PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
  startTask(std::move(onReady));
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  return true;
}
void quit() {
  if (gQuit.exchange(true)) return;
  std::call_once(gExitOnce, [] { gExit(); });
  PostThreadMessageW(gThread, WM_QUIT, 0, 0);
}
void setIcon(std::span<const std::uint8_t>) {}
void setTitle(std::string_view) {}
void setTooltip(std::string_view) {}
Item* addItem(std::string_view, std::string_view) { return nullptr; }
Item* addCheckItem(std::string_view, std::string_view, bool) { return nullptr; }
void addSeparator() {}
bool checked(Item*) { return false; }
void check(Item*) {}
void uncheck(Item*) {}
Item* waitClick(std::span<Item* const>) {
  Sleep(INFINITE);
  return nullptr;
}
}  // namespace vorna::platform::tray
