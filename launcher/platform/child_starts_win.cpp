/*
 * Counts the starts in flight in one process-wide atomic, which the waiter polls every few
 * milliseconds until it reads zero or the time is up.
 */
#include "platform/child_starts.h"

#include <windows.h>

#include <atomic>

namespace vorna::platform {
namespace {

std::atomic<int> gInFlight{0};

}  // namespace

StartInFlight::StartInFlight() noexcept { ++gInFlight; }
StartInFlight::~StartInFlight() { --gInFlight; }

void waitChildStarts(std::chrono::milliseconds limit) noexcept {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(limit.count());
  while (gInFlight.load() > 0 && GetTickCount64() < end) Sleep(5);
}

}  // namespace vorna::platform
