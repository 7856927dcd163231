/*
 * Probes a loopback port with a non-blocking connect and lets select wait for the outcome, up to
 * the time-out. Winsock is started by the first probe and the result, a failure included, is kept
 * for later ones. The Socket object closes the connection on whichever path the probe returns.
 */
#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

namespace vorna::platform {
namespace {

class Socket {
 public:
  explicit Socket(int family) : s_(socket(family, SOCK_STREAM, IPPROTO_TCP)) {}
  ~Socket() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
  }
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

bool tcpConnects(Loopback address, unsigned short port, std::chrono::milliseconds timeout) {
  if (!winsockReady()) return false;
  sockaddr_storage storage{};
  int size = 0;
  if (address == Loopback::ipv4) {
    auto& a = reinterpret_cast<sockaddr_in&>(storage);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size = sizeof a;
  } else {
    auto& a = reinterpret_cast<sockaddr_in6&>(storage);
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr.s6_addr[15] = 1;  // ::1
    size = sizeof a;
  }
  Socket s(storage.ss_family);
  if (s.get() == INVALID_SOCKET) return false;
  // Must come before connect, which could otherwise block past the time-out.
  u_long nonBlocking = 1;
  if (ioctlsocket(s.get(), static_cast<long>(FIONBIO), &nonBlocking) != 0) return false;

  if (connect(s.get(), reinterpret_cast<const sockaddr*>(&storage), size) == 0) return true;
  if (WSAGetLastError() != WSAEWOULDBLOCK) return false;

  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s.get(), &writable);
  // Winsock reports a refused connect in the except set, not the write set; without this a refusal
  // would look like a time-out.
  FD_SET(s.get(), &failed);
  // Split into whole seconds and leftover microseconds: 1500 ms gives 1 and 500000.
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  timeval tv{static_cast<long>(us / 1000000), static_cast<long>(us % 1000000)};
  // Zero means the time-out passed, a negative result an error.
  if (select(0, nullptr, &writable, &failed, &tv) <= 0) return false;
  if (FD_ISSET(s.get(), &failed) || !FD_ISSET(s.get(), &writable)) return false;
  int err = 0;
  int len = sizeof err;
  getsockopt(s.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
  return err == 0;
}

}  // namespace vorna::platform
