/*
 * Creates or opens the named mutex, then waits for ownership.
 */
#include "platform/session_mutex.h"

#include "platform/text.h"

namespace vorna::platform {

SessionMutex::SessionMutex(std::string_view name)
    : mutex_(CreateMutexW(nullptr, FALSE, toWide(name).c_str())) {
  if (!mutex_) return;
  const DWORD r = WaitForSingleObject(mutex_.get(), INFINITE);
  owned_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

void SessionMutex::release() {
  // Clearing owned_ keeps the destructor from giving the mutex back again after an explicit
  // release.
  if (owned_) ReleaseMutex(mutex_.get());
  owned_ = false;
  mutex_.reset();
}

}  // namespace vorna::platform
