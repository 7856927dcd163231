/*
 * Tests whether the server's port accepts connections; waitPort hands waitFor a steady clock, a
 * thread sleep and portOpen, so it blocks its caller.
 */
#include "server/probe.h"

#include <thread>

#include "core/settings.h"
#include "platform/socket.h"
#include "server/wait_port.h"

namespace vorna {

bool portOpen() {
  const auto port = parsePort(settings::port);
  // A port setting that does not parse reads as closed, not as an error.
  if (!port) return false;
  return platform::tcpConnects(0x7F000001 /* 127.0.0.1, never a name lookup */, *port,
                               kConnectTimeout);
}

bool waitPort(bool want, std::chrono::milliseconds timeout) {
  return waitFor(
      want, timeout, [] { return std::chrono::steady_clock::now(); },
      [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }, [] { return portOpen(); });
}

}  // namespace vorna
