#pragma once
// Child processes that some thread of the launcher is starting right now.
// The launcher does not end in the middle of such a start: a parent that ends
// between the creation of a child and the start of its first thread leaves
// the child half made for ever (under Wine it then waits, holding its
// connection to the display, until the session ends).
#include <chrono>

namespace vorna::platform {

// Marks one start as in flight for its lifetime.
class StartInFlight {
 public:
  StartInFlight() noexcept;
  ~StartInFlight();
  StartInFlight(const StartInFlight&) = delete;
  StartInFlight& operator=(const StartInFlight&) = delete;
};

// Waits until no start is in flight, at most `limit`.
void waitChildStarts(std::chrono::milliseconds limit) noexcept;

}  // namespace vorna::platform
