#include "platform/task.h"

#include <windows.h>

#include <new>

namespace vorna::detail {
namespace {

void runGuarded(Work& work, bool& again) noexcept {
  try {
    again = work.run();
  } catch (...) {
    again = false;  // a task never lets an exception out into the pool
  }
}

void CALLBACK runWork(PTP_CALLBACK_INSTANCE instance, void* context) {
  std::unique_ptr<Work> work(static_cast<Work*>(context));
  CallbackMayRunLong(instance);
  bool again = false;
  runGuarded(*work, again);
}

struct Wait {
  HANDLE handle;
  std::unique_ptr<Work> work;
};

void CALLBACK onSignalled(PTP_CALLBACK_INSTANCE instance, void* context, PTP_WAIT wait,
                          TP_WAIT_RESULT) {
  auto* w = static_cast<Wait*>(context);
  CallbackMayRunLong(instance);
  bool again = false;
  runGuarded(*w->work, again);
  if (again) {
    SetThreadpoolWait(wait, w->handle, nullptr);
    return;
  }
  // Closing the wait from its own callback is allowed: the pool frees it once
  // this callback has returned, and nothing can call it again.
  CloseThreadpoolWait(wait);
  delete w;
}

}  // namespace

bool submit(std::unique_ptr<Work> work) noexcept {
  Work* const owned = work.get();
  if (!TrySubmitThreadpoolCallback(runWork, owned, nullptr)) return false;
  (void)work.release();  // runWork owns it now
  return true;
}

bool submitWait(void* handle, std::unique_ptr<Work> work) noexcept {
  // A null handle would make the pool's shared wait fail for every handle it
  // watches; such a wait is refused here.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  auto w = std::unique_ptr<Wait>(new (std::nothrow) Wait{handle, std::move(work)});
  if (!w) return false;
  PTP_WAIT wait = CreateThreadpoolWait(onSignalled, w.get(), nullptr);
  if (!wait) return false;
  (void)w.release();  // onSignalled owns it now
  SetThreadpoolWait(wait, handle, nullptr);
  return true;
}

}  // namespace vorna::detail
