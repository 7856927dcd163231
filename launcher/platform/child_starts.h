#pragma once
// Child processes that some thread of the launcher is starting right now.
// The launcher does not end in the middle of such a start: a parent that ends
// between the creation of a child and the start of its first thread leaves
// the child half made for ever (under Wine it then waits, holding its
// connection to the display, until the session ends), and a child ended
// before it joined the launcher's job runs on outside it.
//
// The starts pass a gate: once the launcher closes it, no start begins, and
// closing waits for the starts already in flight.
#include <chrono>

namespace vorna::platform {

// Marks one start as in flight for its lifetime, unless the gate is closed:
// then `admitted()` is false and the start must not begin.
class StartInFlight {
 public:
  StartInFlight() noexcept;
  ~StartInFlight();
  StartInFlight(const StartInFlight&) = delete;
  StartInFlight& operator=(const StartInFlight&) = delete;
  bool admitted() const noexcept { return admitted_; }

 private:
  bool admitted_;
};

// Closes the gate for good and waits until no start is in flight, at most
// `limit` (a browser's start through the shell may hang on the shell). Any
// thread, any number of times.
void closeChildStarts(std::chrono::milliseconds limit) noexcept;

}  // namespace vorna::platform
