#include "platform/child_starts.h"

#include <windows.h>

namespace vorna::platform {
namespace {

// One lock over the flag and the count: a start either is counted before the
// gate closes or sees it closed; none slips between the two. The system's
// own lock and condition variable: static, never destroyed, and nothing of
// the C++ library's thread support is pulled in for them.
SRWLOCK gLock = SRWLOCK_INIT;
CONDITION_VARIABLE gIdle = CONDITION_VARIABLE_INIT;
bool gClosed = false;
int gInFlight = 0;

}  // namespace

StartInFlight::StartInFlight() noexcept : admitted_(false) {
  AcquireSRWLockExclusive(&gLock);
  if (!gClosed) {
    ++gInFlight;
    admitted_ = true;
  }
  ReleaseSRWLockExclusive(&gLock);
}

StartInFlight::~StartInFlight() {
  if (!admitted_) return;
  AcquireSRWLockExclusive(&gLock);
  if (--gInFlight == 0) WakeAllConditionVariable(&gIdle);
  ReleaseSRWLockExclusive(&gLock);
}

void closeChildStarts(std::chrono::milliseconds limit) noexcept {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(limit.count());
  AcquireSRWLockExclusive(&gLock);
  gClosed = true;
  for (ULONGLONG now = GetTickCount64(); gInFlight > 0 && now < end; now = GetTickCount64())
    SleepConditionVariableSRW(&gIdle, &gLock, static_cast<DWORD>(end - now), 0);
  ReleaseSRWLockExclusive(&gLock);
}

}  // namespace vorna::platform
