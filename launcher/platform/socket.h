#pragma once
// A TCP client with a connect time-out.
#include <chrono>

namespace vorna::platform {

// The two loopback addresses of this computer: 127.0.0.1 and [::1].
enum class Loopback { ipv4, ipv6 };

// True when a connection to the loopback address and port is made within the
// time-out; the connection is closed at once. No name is looked up.
bool tcpConnects(Loopback address, unsigned short port, std::chrono::milliseconds timeout);

}  // namespace vorna::platform
