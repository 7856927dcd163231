#include "platform/child_starts.h"

#include <condition_variable>
#include <mutex>

namespace vorna::platform {
namespace {

// One lock over the flag and the count: a start either is counted before the
// gate closes or sees it closed; none slips between the two.
struct Gate {
  std::mutex mu;
  std::condition_variable idle;
  bool closed = false;
  int inFlight = 0;
};

// Never destroyed: a task may start a child while the process ends.
Gate& gate() {
  static Gate* g = new Gate;
  return *g;
}

}  // namespace

StartInFlight::StartInFlight() noexcept : admitted_(false) {
  Gate& g = gate();
  std::lock_guard lock(g.mu);
  if (g.closed) return;
  ++g.inFlight;
  admitted_ = true;
}

StartInFlight::~StartInFlight() {
  if (!admitted_) return;
  Gate& g = gate();
  std::lock_guard lock(g.mu);
  if (--g.inFlight == 0) g.idle.notify_all();
}

void closeChildStarts(std::chrono::milliseconds limit) noexcept {
  Gate& g = gate();
  std::unique_lock lock(g.mu);
  g.closed = true;
  g.idle.wait_for(lock, limit, [&] { return g.inFlight == 0; });
}

}  // namespace vorna::platform
