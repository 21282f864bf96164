/*
 * Creates the non-blocking sockets the network transports use. Resolve turns host and port into
 * the first address getaddrinfo returns; BoundSocket creates and binds a socket on it and reports
 * where it is bound, and ListenTcp and BindUdp build on it. ConnectTcp connects with a timeout
 * that a stop descriptor can cut short, and AcceptConnection takes one waiting connection. Every
 * function that fails after creating a socket closes it before returning -1 with a reason in
 * error; AcceptConnection returns -1 without a reason.
 */
#include "transport_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mbsim {

namespace {

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Only the first result is kept, so for a host with both IPv4 and IPv6 addresses the family is
// whichever getaddrinfo lists first; AI_NUMERICSERV fits because the port is always passed as
// digits, and passive asks for an address suited to bind.
bool Resolve(const std::string& host, uint16_t port, int type, bool passive, sockaddr_storage& address,
             socklen_t& length, std::string& error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = type;
    hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0 || found == nullptr) {
        error = "cannot resolve " + host + ": " + gai_strerror(rc);
        return false;
    }
    std::memcpy(&address, found->ai_addr, found->ai_addrlen);
    length = found->ai_addrlen;
    freeaddrinfo(found);
    return true;
}

int BoundSocket(const std::string& host, uint16_t port, int type, std::string& bound, std::string& error)
{
    sockaddr_storage address{};
    socklen_t length = 0;
    if (!Resolve(host, port, type, true, address, length, error))
        return -1;
    int fd = socket(address.ss_family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = SystemError("socket");
        return -1;
    }
    int on = 1;
    // SO_REUSEADDR lets a restarted simulator bind the same port while old connections are still
    // in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        error = SystemError("cannot bind " + host + " port " + std::to_string(port));
        close(fd);
        return -1;
    }
    sockaddr_storage local{};
    socklen_t localLength = sizeof local;
    // getsockname gives the real port when port 0 let the system choose one, so bound always shows
    // a usable port.
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength);
    bound = SocketAddressText(local);
    return fd;
}

} // namespace

std::string SocketAddressText(const sockaddr_storage& address)
{
    // The text stays "?" if inet_ntop fails; any family other than AF_INET6 is read as IPv4.
    char text[INET6_ADDRSTRLEN] = "?";
    if (address.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(a->sin6_port));
    }
    const auto* a = reinterpret_cast<const sockaddr_in*>(&address);
    inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a->sin_port));
}

int ListenTcp(const std::string& address, uint16_t port, std::string& bound, std::string& error)
{
    int fd = BoundSocket(address, port, SOCK_STREAM, bound, error);
    // Listens with a backlog of 16; a failure here closes the bound socket so no descriptor leaks.
    if (fd >= 0 && listen(fd, 16) != 0) {
        error = SystemError("listen");
        close(fd);
        return -1;
    }
    return fd;
}

int BindUdp(const std::string& address, uint16_t port, std::string& bound, std::string& error)
{
    return BoundSocket(address, port, SOCK_DGRAM, bound, error);
}

int ConnectTcp(const std::string& host, uint16_t port, int stopFd, int timeoutMs, std::string& error)
{
    sockaddr_storage address{};
    socklen_t length = 0;
    if (!Resolve(host, port, SOCK_STREAM, false, address, length, error))
        return -1;
    int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = SystemError("socket");
        return -1;
    }
    // A non-blocking connect usually fails with EINPROGRESS at once; the outcome is learned after
    // the wait below.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 && errno != EINPROGRESS) {
        error = SystemError("cannot connect to " + SocketAddressText(address));
        close(fd);
        return -1;
    }
    pollfd fds[2] = {{fd, POLLOUT, 0}, {stopFd, POLLIN, 0}};
    // poll ends when the socket becomes writable (connected or failed), when stopFd becomes
    // readable, or after timeoutMs.
    int ready = poll(fds, 2, timeoutMs);
    int failure = 0;
    socklen_t failureLength = sizeof failure;
    // Timeout, poll error and a stop request all report ETIMEDOUT, because failure is still 0
    // then; only SO_ERROR gives the real reason, e.g. ECONNREFUSED.
    if (ready <= 0 || (fds[1].revents & POLLIN) != 0 ||
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &failureLength) != 0 || failure != 0) {
        errno = failure != 0 ? failure : ETIMEDOUT;
        error = SystemError("cannot connect to " + SocketAddressText(address));
        close(fd);
        return -1;
    }
    int on = 1;
    // TCP_NODELAY sends each small frame at once instead of holding it to merge with later data.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

int AcceptConnection(int listenFd, std::string& peer)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // accept4 sets close-on-exec and non-blocking on the new socket in the same call; on -1 (e.g.
    // no connection waiting on the non-blocking listener) peer is left unchanged.
    int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return -1;
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    peer = SocketAddressText(address);
    return fd;
}

} // namespace mbsim
