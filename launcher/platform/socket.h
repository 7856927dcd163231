#pragma once
// A TCP client with a connect time-out.
#include <chrono>
#include <cstdint>

namespace vorna::platform {

// True when a connection to the IPv4 address (host byte order) and port is
// made within the time-out; the connection is closed at once.
bool tcpConnects(std::uint32_t ipv4, unsigned short port, std::chrono::milliseconds timeout);

}  // namespace vorna::platform
