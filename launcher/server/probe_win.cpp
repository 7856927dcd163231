#include "server/probe.h"

#include <thread>

#include "core/settings.h"
#include "platform/socket.h"
#include "server/wait_port.h"

namespace vorna {

namespace {

bool probe(platform::Loopback address) {
  const auto port = parsePort(settings::port);
  if (!port) return false;
  return platform::tcpConnects(address, *port, kConnectTimeout);
}

}  // namespace

bool portOpen() { return probe(platform::Loopback::ipv4); }

bool portOpenOnIpv6() { return probe(platform::Loopback::ipv6); }

bool waitPort(bool want, std::chrono::milliseconds timeout) {
  return waitFor(
      want, timeout, [] { return std::chrono::steady_clock::now(); },
      [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }, [] { return portOpen(); });
}

}  // namespace vorna
