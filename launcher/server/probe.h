#pragma once
// Whether the server answers: can a TCP connection be made to 127.0.0.1 at
// the build's port? Any program that accepts the connection counts.
#include <chrono>

namespace vorna {

// One probe with a 400 ms connect time-out; nothing is sent or received.
bool portOpen();

// Probes at once and then every 300 ms until a probe gives `want` (true) or
// the time has passed, measured on a monotonic clock; after the deadline one
// last probe decides.
bool waitPort(bool want, std::chrono::milliseconds timeout);

}  // namespace vorna
