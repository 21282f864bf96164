/*
 * Wraps BSD sockets in three types: the SocketAddress value type, an owning Socket and an
 * epoll-based HangUpWatch. SocketAddress keeps a raw sockaddr with its length; every address is
 * filled through Store, and the accessors check both family and length before reading a field.
 * Socket holds its descriptor in an atomic so that Close or Shutdown from another thread can end
 * its use, and it opens every descriptor non-blocking and close-on-exec. Waits poll the socket
 * together with an optional cancel event. Transfers return a byte count or a negated error number,
 * with EAGAIN reported as EWOULDBLOCK.
 */
#include "platform/socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/event.h"

namespace platform {

// Store copies whatever getsockname, accept4 or recvfrom fill in, so bytes must hold the largest
// address kind.
static_assert(sizeof(sockaddr_storage) <= SocketAddress::kCapacity, "room for every socket address");

namespace {

int DomainOf(AddressFamily family) { return family == AddressFamily::IPv6 ? AF_INET6 : AF_INET; }

const sockaddr* AsSockaddr(const SocketAddress& a) { return reinterpret_cast<const sockaddr*>(a.bytes); }

// The rest of the buffer is zeroed so that no bytes of an earlier address remain. A longer address
// is cut to the capacity, and length records the cut size.
void Store(SocketAddress& out, const void* address, size_t length)
{
    std::memset(out.bytes, 0, sizeof out.bytes);
    if (length > sizeof out.bytes)
        length = sizeof out.bytes;
    std::memcpy(out.bytes, address, length);
    out.length = static_cast<uint32_t>(length);
}

} // namespace

uint16_t SocketAddress::FamilyNumber() const
{
    // An address too short to hold the family field reports family 0.
    if (length < sizeof(sa_family_t))
        return 0;
    return AsSockaddr(*this)->sa_family;
}

// The length is checked too, so Port and the byte accessors never read past what was stored.
bool SocketAddress::IsIPv4() const { return FamilyNumber() == AF_INET && length >= sizeof(sockaddr_in); }
bool SocketAddress::IsIPv6() const { return FamilyNumber() == AF_INET6 && length >= sizeof(sockaddr_in6); }

uint16_t SocketAddress::Port() const
{
    if (IsIPv4())
        return ntohs(reinterpret_cast<const sockaddr_in*>(bytes)->sin_port);
    if (IsIPv6())
        return ntohs(reinterpret_cast<const sockaddr_in6*>(bytes)->sin6_port);
    return 0;
}

bool SocketAddress::IPv4Bytes(uint8_t out[4]) const
{
    if (!IsIPv4())
        return false;
    std::memcpy(out, &reinterpret_cast<const sockaddr_in*>(bytes)->sin_addr, 4);
    return true;
}

bool SocketAddress::IPv6Bytes(uint8_t out[16]) const
{
    if (!IsIPv6())
        return false;
    std::memcpy(out, &reinterpret_cast<const sockaddr_in6*>(bytes)->sin6_addr, 16);
    return true;
}

SocketAddress AnyAddress(AddressFamily family, uint16_t port)
{
    SocketAddress out;
    if (family == AddressFamily::IPv6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_any;
        Store(out, &a, sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        Store(out, &a, sizeof a);
    }
    return out;
}

// Takes numeric text only; a host name fails here and is left to ResolveName.
bool ParseAddressLiteral(AddressFamily family, const char* text, uint16_t port, SocketAddress& out)
{
    if (text == nullptr)
        return false;
    if (family == AddressFamily::IPv6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        if (inet_pton(AF_INET6, text, &a.sin6_addr) != 1)
            return false;
        Store(out, &a, sizeof a);
        return true;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_pton(AF_INET, text, &a.sin_addr) != 1)
        return false;
    Store(out, &a, sizeof a);
    return true;
}

int ResolveName(AddressFamily family, const char* name, uint16_t port, SocketAddress& out)
{
    if (name == nullptr)
        return EINVAL;
    addrinfo hints{};
    hints.ai_family = DomainOf(family);
    addrinfo* found = nullptr;
    // No service is passed; the port is written into the result afterwards.
    int error = getaddrinfo(name, nullptr, &hints, &found);
    if (error != 0)
        return error == EAI_SYSTEM ? errno : error;
    int result = ENOENT;
    // Only the first result is used; when it is unusable the answer is ENOENT.
    if (found != nullptr && found->ai_addr != nullptr && found->ai_addrlen <= sizeof out.bytes) {
        Store(out, found->ai_addr, found->ai_addrlen);
        if (out.IsIPv4())
            reinterpret_cast<sockaddr_in*>(out.bytes)->sin_port = htons(port);
        else if (out.IsIPv6())
            reinterpret_cast<sockaddr_in6*>(out.bytes)->sin6_port = htons(port);
        result = 0;
    }
    freeaddrinfo(found);
    return result;
}

int ResolveIPv4(const char* host, uint32_t& address)
{
    SocketAddress found;
    // A dotted address is taken without a lookup; only other text goes to the resolver.
    if (!ParseAddressLiteral(AddressFamily::IPv4, host, 0, found)) {
        int error = ResolveName(AddressFamily::IPv4, host, 0, found);
        if (error != 0)
            return error;
    }
    if (!found.IsIPv4())
        return ENOENT;
    // Kept in network byte order, the form that IcmpEcho::Echo puts into sin_addr.
    address = reinterpret_cast<const sockaddr_in*>(found.bytes)->sin_addr.s_addr;
    return 0;
}

bool AddressToText(const SocketAddress& address, std::string& text)
{
    char buffer[INET6_ADDRSTRLEN] = {};
    const void* raw = nullptr;
    int domain = 0;
    if (address.IsIPv4()) {
        raw = &reinterpret_cast<const sockaddr_in*>(address.bytes)->sin_addr;
        domain = AF_INET;
    } else if (address.IsIPv6()) {
        raw = &reinterpret_cast<const sockaddr_in6*>(address.bytes)->sin6_addr;
        domain = AF_INET6;
    } else {
        return false;
    }
    if (inet_ntop(domain, raw, buffer, sizeof buffer) == nullptr)
        return false;
    text = buffer;
    return true;
}

Socket::~Socket() { Close(); }

int Socket::Open(AddressFamily family, SocketKind kind)
{
    // Closing first means reopening never leaks the old descriptor.
    Close();
    const int type = (kind == SocketKind::Datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC;
    int fd = socket(DomainOf(family), type, 0);
    if (fd < 0)
        return errno;
    fd_.store(fd, std::memory_order_release);
    datagram_ = kind == SocketKind::Datagram;
    return 0;
}

void Socket::Close()
{
    // The exchange hands the descriptor to a single caller, so Close calls that race never close
    // it twice.
    int fd = fd_.exchange(-1, std::memory_order_acq_rel);
    if (fd >= 0)
        close(fd);
}

void Socket::Shutdown()
{
    // Leaves the descriptor open, so another thread waiting on it wakes while the number stays
    // valid until Close.
    int fd = Descriptor();
    if (fd >= 0)
        shutdown(fd, SHUT_RDWR);
}

void Socket::TakeFrom(Socket& other)
{
    Close();
    // Moves ownership: this object's previous descriptor is closed, and other is left with -1.
    fd_.store(other.fd_.exchange(-1, std::memory_order_acq_rel), std::memory_order_release);
    datagram_ = other.datagram_;
}

int Socket::SetOption(int level, int name)
{
    int on = 1;
    return setsockopt(Descriptor(), level, name, &on, sizeof on) == 0 ? 0 : errno;
}

int Socket::SetReuseAddress() { return SetOption(SOL_SOCKET, SO_REUSEADDR); }
int Socket::SetReusePort() { return SetOption(SOL_SOCKET, SO_REUSEPORT); }
int Socket::SetBroadcast() { return SetOption(SOL_SOCKET, SO_BROADCAST); }
int Socket::SetNoDelay() { return SetOption(IPPROTO_TCP, TCP_NODELAY); }

int Socket::SetNonBlocking()
{
    int flags = fcntl(Descriptor(), F_GETFL);
    if (flags < 0 || fcntl(Descriptor(), F_SETFL, flags | O_NONBLOCK) != 0)
        return errno;
    return 0;
}

int Socket::Bind(const SocketAddress& address)
{
    return bind(Descriptor(), AsSockaddr(address), address.length) == 0 ? 0 : errno;
}

int Socket::Connect(const SocketAddress& address, uint32_t limitMs, Event* cancel)
{
    if (connect(Descriptor(), AsSockaddr(address), address.length) == 0)
        return 0;
    // On a non-blocking socket connect normally gives EINPROGRESS. After EINTR the attempt also
    // goes on, so both cases wait for writability.
    if (errno != EINPROGRESS && errno != EINTR)
        return errno;
    int error = 0;
    switch (WaitWritable(limitMs, cancel, error)) {
    case SocketWait::Ready:
        break;
    case SocketWait::TimedOut:
        return ETIMEDOUT;
    case SocketWait::Cancelled:
        return ECANCELED;
    default:
        return error;
    }
    // Writability only says the attempt has ended; SO_ERROR gives 0 on success or its error, such
    // as ECONNREFUSED.
    int pending = 0;
    socklen_t size = sizeof pending;
    if (getsockopt(Descriptor(), SOL_SOCKET, SO_ERROR, &pending, &size) != 0)
        return errno;
    return pending;
}

int Socket::Listen(int backlog) { return listen(Descriptor(), backlog) == 0 ? 0 : errno; }

int Socket::Accept(Socket& connection, SocketAddress& peer)
{
    sockaddr_storage from{};
    socklen_t size = sizeof from;
    // The flags are set by accept4 itself, so there is no moment when the new descriptor lacks
    // them.
    int fd = accept4(Descriptor(), reinterpret_cast<sockaddr*>(&from), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return errno == EAGAIN ? EWOULDBLOCK : errno;
    // connection's old descriptor is closed only after an accept succeeds.
    connection.Close();
    connection.fd_.store(fd, std::memory_order_release);
    connection.datagram_ = false;
    Store(peer, &from, size);
    return 0;
}

long Socket::Send(const uint8_t* data, size_t count, const SocketAddress* to)
{
    for (;;) {
        // MSG_NOSIGNAL turns a send to a closed peer into EPIPE instead of a SIGPIPE signal.
        ssize_t n = to != nullptr ? sendto(Descriptor(), data, count, MSG_NOSIGNAL, AsSockaddr(*to), to->length)
                                  : send(Descriptor(), data, count, MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN ? -EWOULDBLOCK : -errno;
    }
}

long Socket::Receive(uint8_t* buffer, size_t count, SocketAddress* from, bool& truncated)
{
    truncated = false;
    for (;;) {
        sockaddr_storage sender{};
        socklen_t size = sizeof sender;
        // On a datagram socket MSG_TRUNC reports the full length of a datagram that did not
        // fit; on a stream it would discard the data.
        ssize_t n = recvfrom(Descriptor(), buffer, count, datagram_ ? MSG_TRUNC : 0,
                             from != nullptr ? reinterpret_cast<sockaddr*>(&sender) : nullptr,
                             from != nullptr ? &size : nullptr);
        if (n >= 0) {
            // With MSG_TRUNC, n can exceed count: a 1500-byte datagram read into 512 bytes reports
            // 1500, so 512 is returned and truncated is set.
            if (static_cast<size_t>(n) > count) {
                truncated = true;
                n = static_cast<ssize_t>(count);
            }
            if (from != nullptr)
                Store(*from, &sender, size);
            return static_cast<long>(n);
        }
        if (errno == EINTR)
            continue;
        return errno == EAGAIN ? -EWOULDBLOCK : -errno;
    }
}

int Socket::PeekSender(SocketAddress& from)
{
    for (;;) {
        sockaddr_storage sender{};
        socklen_t size = sizeof sender;
        uint8_t byte = 0;
        // MSG_PEEK leaves the datagram queued for the next Receive; one byte of room is enough
        // because only the sender is wanted.
        if (recvfrom(Descriptor(), &byte, sizeof byte, MSG_PEEK | MSG_TRUNC, reinterpret_cast<sockaddr*>(&sender),
                     &size) >= 0) {
            Store(from, &sender, size);
            return 0;
        }
        if (errno == EINTR)
            continue;
        return errno == EAGAIN ? EWOULDBLOCK : errno;
    }
}

int Socket::LocalAddress(SocketAddress& out) const
{
    sockaddr_storage a{};
    socklen_t size = sizeof a;
    if (getsockname(Descriptor(), reinterpret_cast<sockaddr*>(&a), &size) != 0)
        return errno;
    Store(out, &a, size);
    return 0;
}

int Socket::PeerAddress(SocketAddress& out) const
{
    sockaddr_storage a{};
    socklen_t size = sizeof a;
    if (getpeername(Descriptor(), reinterpret_cast<sockaddr*>(&a), &size) != 0)
        return errno;
    Store(out, &a, size);
    return 0;
}

SocketWait Socket::WaitReadable(uint32_t timeoutMs, Event* cancel, int& error)
{
    return WaitFor(POLLIN, timeoutMs, cancel, error);
}

SocketWait Socket::WaitWritable(uint32_t timeoutMs, Event* cancel, int& error)
{
    return WaitFor(POLLOUT, timeoutMs, cancel, error);
}

SocketWait Socket::WaitFor(short events, uint32_t timeoutMs, Event* cancel, int& error)
{
    error = 0;
    const int fd = Descriptor();
    if (fd < 0) {
        error = EBADF;
        return SocketWait::Failed;
    }
    const uint64_t start = TickCount64();
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {cancel != nullptr ? cancel->Descriptor() : -1, POLLIN, 0}};
        int wait = -1;
        // kInfinite gives poll -1, no limit; any other limit is recomputed each pass so that EINTR
        // restarts do not extend it.
        if (timeoutMs != kInfinite) {
            const uint64_t elapsed = TickCount64() - start;
            const uint64_t left = elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
            wait = static_cast<int>(std::min<uint64_t>(left, std::numeric_limits<int>::max()));
        }
        int ready = poll(fds, cancel != nullptr ? 2 : 1, wait);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return SocketWait::Failed;
        }
        if (cancel != nullptr && (fds[1].revents & POLLIN) != 0)
            return SocketWait::Cancelled;
        if ((fds[0].revents & POLLNVAL) != 0) {
            error = EBADF;
            return SocketWait::Failed;
        }
        // A hang-up or an error is left to the transfer that follows, which reports it.
        if ((fds[0].revents & (events | POLLHUP | POLLERR)) != 0)
            return SocketWait::Ready;
        if (ready == 0)
            return SocketWait::TimedOut;
    }
}

namespace {

// Polls the descriptor once without waiting; seen tells whether any of the events (or a
// hang-up or error) are pending. 0 or the error number.
int PollNow(int descriptor, short events, bool& seen)
{
    seen = false;
    pollfd p{descriptor, events, 0};
    for (;;) {
        int ready = poll(&p, 1, 0);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if ((p.revents & POLLNVAL) != 0)
            return EBADF;
        // A hang-up or error counts as seen even when the asked events are absent.
        seen = (p.revents & (events | POLLHUP | POLLERR)) != 0;
        return 0;
    }
}

} // namespace

int Socket::PollReadable(bool& readable) { return PollNow(Descriptor(), POLLIN, readable); }

// POLLRDHUP reports that the peer has shut down its sending side, so a closed connection shows
// without reading from it.
int Socket::PollHangUp(bool& hungUp) { return PollNow(Descriptor(), POLLRDHUP, hungUp); }

HangUpWatch::~HangUpWatch()
{
    const int watch = watch_.exchange(-1, std::memory_order_acq_rel);
    if (watch >= 0)
        close(watch);
}

// The epoll instance is made once and reused; each call replaces the watched socket with the new
// one.
int HangUpWatch::Watch(const Socket& socket)
{
    int watch = Descriptor();
    if (watch < 0) {
        watch = epoll_create1(EPOLL_CLOEXEC);
        if (watch < 0)
            return errno;
        watch_.store(watch, std::memory_order_release);
    }
    // The socket watched before is normally closed and gone from the set already.
    if (watched_ >= 0)
        epoll_ctl(watch, EPOLL_CTL_DEL, watched_, nullptr);
    watched_ = -1;
    epoll_event e{};
    // Level-triggered: the watch stays readable until the socket is closed.
    e.events = EPOLLRDHUP;
    e.data.fd = socket.Descriptor();
    // On failure watched_ stays -1, so the next Watch does not try to remove anything.
    if (epoll_ctl(watch, EPOLL_CTL_ADD, socket.Descriptor(), &e) != 0)
        return errno;
    watched_ = socket.Descriptor();
    return 0;
}

} // namespace platform
