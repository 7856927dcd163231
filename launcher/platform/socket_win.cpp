/*
 * Probes a TCP port with a non-blocking connect, so that select can bound the wait by the caller's
 * time-out. Winsock is started once, on the first probe, and the Socket object closes its handle
 * on every return path.
 */
#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

namespace vorna::platform {
namespace {

class Socket {
 public:
  Socket() : s_(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {}
  ~Socket() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
  }
  // A copy would close the same handle twice.
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  SOCKET get() const { return s_; }

 private:
  SOCKET s_;
};

bool winsockReady() {
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;  // never cleaned up: tasks may probe at exit
  }();
  return ready;
}

}  // namespace

bool tcpConnects(std::uint32_t ipv4, unsigned short port, std::chrono::milliseconds timeout) {
  if (!winsockReady()) return false;
  Socket s;
  if (s.get() == INVALID_SOCKET) return false;
  u_long nonBlocking = 1;
  if (ioctlsocket(s.get(), static_cast<long>(FIONBIO), &nonBlocking) != 0) return false;

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(ipv4);
  if (connect(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return true;
  // WSAEWOULDBLOCK means the attempt is under way; any other error ends the probe.
  if (WSAGetLastError() != WSAEWOULDBLOCK) return false;

  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s.get(), &writable);
  FD_SET(s.get(), &failed);
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  // 1500 ms becomes 1 s and 500000 microseconds.
  timeval tv{static_cast<long>(us / 1000000), static_cast<long>(us % 1000000)};
  // Winsock ignores the first argument. A refused connection is reported in the failed set, and a
  // result of 0 means the time ran out.
  if (select(0, nullptr, &writable, &failed, &tv) <= 0) return false;
  if (FD_ISSET(s.get(), &failed) || !FD_ISSET(s.get(), &writable)) return false;
  int err = 0;
  int len = sizeof err;
  getsockopt(s.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
  return err == 0;
}

}  // namespace vorna::platform
