#pragma once
// The listening side shared by the tests' peers on 127.0.0.1: a port the system picks, and a
// wait for the next client short enough that a serving loop sees its stop flag soon.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>

namespace tovrik::testing {

// A socket listening on 127.0.0.1 at a free port; `port` is set to that port.
inline int listenOnLoopback(int backlog, uint16_t& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, backlog);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return listener;
}

// The next client, or -1 when none came within 20 ms.
inline int acceptWithinAMoment(int listener) {
  pollfd waiting{listener, POLLIN, 0};
  if (::poll(&waiting, 1, 20) <= 0) return -1;
  return ::accept(listener, nullptr, nullptr);
}

}  // namespace tovrik::testing
