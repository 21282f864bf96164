// BSD sockets for the Ethernet channel: socket addresses of either family, name resolution,
// and a non-blocking socket whose waits are bounded and end early on a cancel event. Errors
// are errno values; resolver errors are the resolver's own (negative) codes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class Event;

enum class AddressFamily : uint8_t { IPv4, IPv6 };
enum class SocketKind : uint8_t { Stream, Datagram };
enum class SocketWait { Ready, TimedOut, Cancelled, Failed };

// A socket address as the kernel takes it (an IPv4 or IPv6 address and a port, or any other
// family the kernel reports).
struct SocketAddress {
    static constexpr size_t kCapacity = 128;
    alignas(8) uint8_t bytes[kCapacity] = {};
    uint32_t length = 0;

    // The kernel's family number (AF_INET, AF_INET6, ...), 0 when empty.
    uint16_t FamilyNumber() const;
    bool IsIPv4() const;
    bool IsIPv6() const;
    // Host order; 0 for other families.
    uint16_t Port() const;
    // The four IPv4 bytes, first octet first (false for another family).
    bool IPv4Bytes(uint8_t out[4]) const;
    // The sixteen IPv6 bytes in network order (false for another family).
    bool IPv6Bytes(uint8_t out[16]) const;
};

// The any-address of the family with the port.
SocketAddress AnyAddress(AddressFamily family, uint16_t port);
// A numeric address of the family ("127.0.0.1", "::1"); false when text is not one.
bool ParseAddressLiteral(AddressFamily family, const char* text, uint16_t port, SocketAddress& out);
// Resolves a host name to the first address of the family: 0, or the resolver's error
// (negative), or an errno value when the resolver failed on a system error. ENOENT when the
// answer holds no address.
int ResolveName(AddressFamily family, const char* name, uint16_t port, SocketAddress& out);
// The first IPv4 address of a dotted address or host name, in network order; the same
// results as ResolveName.
int ResolveIPv4(const char* host, uint32_t& address);
// The address without the port, in the system's text form; false when it cannot be written.
bool AddressToText(const SocketAddress& address, std::string& text);

class Socket {
public:
    Socket() = default;
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Creates a non-blocking socket; 0 or the error. An open socket is closed first.
    int Open(AddressFamily family, SocketKind kind);
    void Close();
    // Ends both directions: a thread waiting on the socket sees it readable (end of data).
    void Shutdown();
    bool IsOpen() const { return fd_.load(std::memory_order_acquire) >= 0; }
    int Descriptor() const { return fd_.load(std::memory_order_acquire); }
    // Takes over the descriptor of another socket, which is left closed.
    void TakeFrom(Socket& other);

    int SetReuseAddress();
    int SetReusePort();
    int SetBroadcast();
    int SetNoDelay();
    int SetNonBlocking();
    int Bind(const SocketAddress& address);
    // Connects, waiting at most limitMs and no longer than cancel (a set event ends the wait
    // with ECANCELED, the limit with ETIMEDOUT). 0 or the error.
    int Connect(const SocketAddress& address, uint32_t limitMs, Event* cancel);
    int Listen(int backlog);
    // A connection waiting on this listening socket, made non-blocking: 0 with it in
    // connection, EWOULDBLOCK when none is waiting, or the error.
    int Accept(Socket& connection, SocketAddress& peer);

    // Transfers without waiting: the bytes moved, or minus the error (-EWOULDBLOCK when
    // nothing can be moved now). Sending never raises SIGPIPE. to, when given, is the
    // destination of a datagram; from receives the sender. A datagram longer than count sets
    // truncated and counts its full length.
    long Send(const uint8_t* data, size_t count, const SocketAddress* to);
    long Receive(uint8_t* buffer, size_t count, SocketAddress* from, bool& truncated);
    // The sender of the datagram that waits first, leaving it to be received: 0 with the
    // sender in from, EWOULDBLOCK when none waits, or the error.
    int PeekSender(SocketAddress& from);

    int LocalAddress(SocketAddress& out) const;
    int PeerAddress(SocketAddress& out) const;

    // Waits until the socket is readable (writable), at most timeoutMs and not beyond cancel;
    // error is set for Failed.
    SocketWait WaitReadable(uint32_t timeoutMs, Event* cancel, int& error);
    SocketWait WaitWritable(uint32_t timeoutMs, Event* cancel, int& error);
    // Readability without waiting: 0 with readable set, or the error.
    int PollReadable(bool& readable);
    // Whether the peer of a connected stream has closed its end or the connection failed,
    // without waiting and without taking data: 0 with hungUp set, or the error.
    int PollHangUp(bool& hungUp);

private:
    SocketWait WaitFor(short events, uint32_t timeoutMs, Event* cancel, int& error);
    int SetOption(int level, int name);

    std::atomic<int> fd_{-1};
    bool datagram_ = false;
};

// A descriptor for a wait set that becomes readable when the peer of a connected stream
// closes its end or the connection fails, and not when data arrives: a thread that sleeps
// while nobody reads the socket learns of the loss at once. The descriptor stays the same for
// the watch's life; a socket that is closed drops out of it by itself.
class HangUpWatch {
public:
    HangUpWatch() = default;
    ~HangUpWatch();
    HangUpWatch(const HangUpWatch&) = delete;
    HangUpWatch& operator=(const HangUpWatch&) = delete;

    // Watches the socket in place of the one watched before: 0 or the error.
    int Watch(const Socket& socket);
    // -1 until a socket was watched.
    int Descriptor() const { return watch_.load(std::memory_order_acquire); }

private:
    std::atomic<int> watch_{-1};
    int watched_ = -1;
};

} // namespace platform
