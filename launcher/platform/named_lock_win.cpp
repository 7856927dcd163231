/*
 * Holds a named mutex from construction until release, tracking ownership apart from the handle.
 */
#include "platform/named_lock.h"

#include "platform/text.h"

namespace vorna::platform {

NamedLock::NamedLock(std::string_view name)
    : mutex_(CreateMutexW(nullptr, FALSE, toWide(name).c_str())) {
  if (!mutex_) return;
  const DWORD r = WaitForSingleObject(mutex_.get(), INFINITE);
  // An abandoned mutex is owned by the waiter too, so it also has to be given back.
  owned_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

void NamedLock::release() {
  if (owned_) ReleaseMutex(mutex_.get());
  owned_ = false;
  mutex_.reset();
}

}  // namespace vorna::platform
