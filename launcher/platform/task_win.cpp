#include "platform/task.h"

#include <windows.h>

namespace vorna::detail {
namespace {

void CALLBACK runWork(PTP_CALLBACK_INSTANCE instance, void* context) {
  std::unique_ptr<Work> work(static_cast<Work*>(context));
  CallbackMayRunLong(instance);
  try {
    work->run();
  } catch (...) {
    // a task never lets an exception out into the pool
  }
}

}  // namespace

bool submit(std::unique_ptr<Work> work) noexcept {
  Work* const owned = work.get();
  if (!TrySubmitThreadpoolCallback(runWork, owned, nullptr)) return false;
  (void)work.release();  // runWork owns it now
  return true;
}

}  // namespace vorna::detail
