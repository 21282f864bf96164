// Sockets for the network transports: a TCP listener, a UDP socket, and an outgoing TCP
// connection, IPv4 or IPv6, all non-blocking.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace mbsim {

// "127.0.0.1:502" or "[::1]:502".
std::string SocketAddressText(const sockaddr_storage& address);

// A listening TCP socket on address and port (0: any free port); bound is where it listens.
// -1 with a reason in error.
int ListenTcp(const std::string& address, uint16_t port, std::string& bound, std::string& error);

int BindUdp(const std::string& address, uint16_t port, std::string& bound, std::string& error);

// Connects within timeoutMs; gives up at once when stopFd becomes readable. -1 with a reason.
int ConnectTcp(const std::string& host, uint16_t port, int stopFd, int timeoutMs, std::string& error);

// The accepted connection, non-blocking, or -1.
int AcceptConnection(int listenFd, std::string& peer);

} // namespace mbsim
