#pragma once
// Whether the server answers: can a TCP connection be made to 127.0.0.1 at
// the build's port? Any program that accepts the connection counts.
#include <chrono>

namespace vorna {

// One probe with a 400 ms connect time-out; nothing is sent or received.
bool portOpen();

// The same probe of [::1] at the port. The server holds both addresses, so
// [::1] answering while 127.0.0.1 does not, with no server of ours running,
// means that another program holds it.
bool portOpenOnIpv6();

// Probes at once and then every 300 ms until a probe gives `want` (true) or
// the time has passed, measured on a monotonic clock; after the deadline one
// last probe decides.
bool waitPort(bool want, std::chrono::milliseconds timeout);

}  // namespace vorna
