// Plain loopback sockets for the Ethernet tests: the test plays the device with them (a
// listening server, a client that connects to the driver, a datagram peer), and free ports
// picked at run time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

class TestSocket {
public:
    TestSocket() = default;
    explicit TestSocket(int fd) : fd_(fd) {}
    ~TestSocket() { Close(); }
    TestSocket(const TestSocket&) = delete;
    TestSocket& operator=(const TestSocket&) = delete;
    TestSocket(TestSocket&& other) noexcept : fd_(other.fd_), port_(other.port_) { other.fd_ = -1; }
    TestSocket& operator=(TestSocket&& other) noexcept
    {
        if (this != &other) {
            Close();
            fd_ = other.fd_;
            port_ = other.port_;
            other.fd_ = -1;
        }
        return *this;
    }

    bool IsOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // The local port (after Listen or Bind).
    uint16_t port() const { return port_; }

    // Listens on the loopback address of the family, on port (0: a free one).
    bool Listen(bool ipv6 = false, uint16_t port = 0, int backlog = 4)
    {
        if (!Open(ipv6, SOCK_STREAM))
            return false;
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        return BindLoopback(ipv6, port) && listen(fd_, backlog) == 0;
    }
    // Listens on every interface with SO_REUSEPORT, as another listener that shares the port.
    bool ListenSharedOnAllInterfaces(uint16_t port)
    {
        if (!Open(false, SOCK_STREAM))
            return false;
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        port_ = port;
        return bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 1) == 0;
    }
    // A datagram socket bound to the loopback address of the family.
    bool BindUdp(bool ipv6 = false, uint16_t port = 0) { return Open(ipv6, SOCK_DGRAM) && BindLoopback(ipv6, port); }
    // Takes one connection, waiting at most timeoutMs.
    TestSocket Accept(int timeoutMs = 5000)
    {
        if (!WaitReadable(timeoutMs))
            return TestSocket();
        int fd = accept(fd_, nullptr, nullptr);
        if (fd >= 0) {
            int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        return TestSocket(fd);
    }
    // Connects to the loopback address of the family.
    bool Connect(uint16_t port, bool ipv6 = false)
    {
        if (!Open(ipv6, SOCK_STREAM))
            return false;
        sockaddr_storage a = Loopback(ipv6, port);
        return connect(fd_, reinterpret_cast<sockaddr*>(&a), Length(ipv6)) == 0;
    }
    bool Send(const Bytes& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    // A datagram to the loopback port.
    bool SendTo(const Bytes& bytes, uint16_t port, bool ipv6 = false)
    {
        sockaddr_storage a = Loopback(ipv6, port);
        return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), Length(ipv6)) ==
               static_cast<ssize_t>(bytes.size());
    }
    // Up to count bytes, waiting at most timeoutMs for them all; fewer when the time is up or
    // the peer closed.
    Bytes Receive(size_t count, int timeoutMs = 3000)
    {
        Bytes out;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < count) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !WaitReadable(static_cast<int>(left.count())))
                break;
            uint8_t buffer[4096];
            size_t want = count - out.size() < sizeof buffer ? count - out.size() : sizeof buffer;
            ssize_t n = recv(fd_, buffer, want, 0);
            if (n <= 0)
                break;
            out.insert(out.end(), buffer, buffer + n);
        }
        return out;
    }
    // One datagram (empty after timeoutMs); from receives the sender's port.
    Bytes ReceiveFrom(uint16_t& from, int timeoutMs = 3000)
    {
        from = 0;
        if (!WaitReadable(timeoutMs))
            return Bytes();
        uint8_t buffer[65536];
        sockaddr_storage a{};
        socklen_t size = sizeof a;
        ssize_t n = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&a), &size);
        if (n < 0)
            return Bytes();
        from = a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
        return Bytes(buffer, buffer + n);
    }
    // True when the peer has closed (end of data within timeoutMs).
    bool SeesClose(int timeoutMs = 3000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !WaitReadable(static_cast<int>(left.count())))
                return false;
            uint8_t b;
            ssize_t n = recv(fd_, &b, 1, 0);
            if (n <= 0)
                return true;
        }
    }
    bool WaitReadable(int timeoutMs)
    {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, timeoutMs) > 0;
    }
    // The port of the connected peer.
    uint16_t PeerPort() const
    {
        sockaddr_storage a{};
        socklen_t size = sizeof a;
        if (getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return 0;
        return a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    }
    void Close()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    static socklen_t Length(bool ipv6) { return ipv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in); }
    static sockaddr_storage Loopback(bool ipv6, uint16_t port)
    {
        sockaddr_storage s{};
        if (ipv6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&s);
            a->sin6_family = AF_INET6;
            a->sin6_port = htons(port);
            a->sin6_addr = in6addr_loopback;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&s);
            a->sin_family = AF_INET;
            a->sin_port = htons(port);
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        }
        return s;
    }
    bool Open(bool ipv6, int type)
    {
        Close();
        fd_ = socket(ipv6 ? AF_INET6 : AF_INET, type | SOCK_CLOEXEC, 0);
        return fd_ >= 0;
    }
    bool BindLoopback(bool ipv6, uint16_t port)
    {
        sockaddr_storage a = Loopback(ipv6, port);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), Length(ipv6)) != 0)
            return false;
        socklen_t size = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                     : ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
        return true;
    }

    int fd_ = -1;
    uint16_t port_ = 0;
};

// A loopback port that nothing listens on at the moment (TCP, or UDP with udp).
inline uint16_t FreePort(bool udp = false, bool ipv6 = false)
{
    TestSocket s;
    bool bound = udp ? s.BindUdp(ipv6) : s.Listen(ipv6);
    return bound ? s.port() : 0;
}

// A loopback port whose connections never complete: a listener that accepts nobody, with the
// one place of its queue taken. The kernel drops further connection requests, so a client's
// connect waits until its own limit (or until it is cancelled).
class UnansweredPort {
public:
    UnansweredPort() { ok_ = listener_.Listen(false, 0, 0) && filler_.Connect(listener_.port()); }
    bool ok() const { return ok_; }
    uint16_t port() const { return listener_.port(); }

private:
    TestSocket listener_;
    TestSocket filler_;
    bool ok_ = false;
};

// A device on a connected socket: every chunk of bytes that arrives is recorded and answered
// with what the script returns (nothing for an empty answer), until the peer closes or the
// device is stopped.
class AnsweringDevice {
public:
    using Script = std::function<Bytes(const Bytes&)>;

    AnsweringDevice(TestSocket connection, Script script)
        : connection_(std::move(connection)), script_(std::move(script))
    {
        thread_ = std::thread([this] { Run(); });
    }
    ~AnsweringDevice() { Stop(); }
    AnsweringDevice(const AnsweringDevice&) = delete;
    AnsweringDevice& operator=(const AnsweringDevice&) = delete;

    void Stop()
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }
    // Closes the connection from the device's side.
    void Hangup()
    {
        Stop();
        connection_.Close();
    }
    std::vector<Bytes> Requests()
    {
        std::lock_guard<std::mutex> g(m_);
        return requests_;
    }
    bool PeerClosed() const { return closed_; }

private:
    void Run()
    {
        while (running_) {
            if (!connection_.WaitReadable(20))
                continue;
            uint8_t buffer[4096];
            ssize_t n = recv(connection_.fd(), buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed_ = true;
                return;
            }
            Bytes request(buffer, buffer + n);
            {
                std::lock_guard<std::mutex> g(m_);
                requests_.push_back(request);
            }
            Bytes answer = script_(request);
            if (!answer.empty())
                connection_.Send(answer);
        }
    }

    TestSocket connection_;
    Script script_;
    std::atomic<bool> running_{true};
    std::atomic<bool> closed_{false};
    std::mutex m_;
    std::vector<Bytes> requests_;
    std::thread thread_;
};

// A device that listens on a loopback port and serves every connection it accepts with the
// same script, one connection at a time (a new one replaces the last).
class AnsweringServer {
public:
    explicit AnsweringServer(AnsweringDevice::Script script, bool ipv6 = false) : script_(std::move(script))
    {
        listening_ = listener_.Listen(ipv6);
        if (listening_)
            thread_ = std::thread([this] { Run(); });
    }
    ~AnsweringServer() { Stop(); }
    AnsweringServer(const AnsweringServer&) = delete;
    AnsweringServer& operator=(const AnsweringServer&) = delete;

    bool IsListening() const { return listening_; }
    uint16_t port() const { return listener_.port(); }
    int Accepted() const { return accepted_; }
    // Stops accepting and closes every connection: the device is gone.
    void Stop()
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
        std::lock_guard<std::mutex> g(m_);
        current_.reset();
        listener_.Close();
    }

private:
    void Run()
    {
        while (running_) {
            TestSocket connection = listener_.Accept(20);
            if (!connection.IsOpen())
                continue;
            std::lock_guard<std::mutex> g(m_);
            current_ = std::make_unique<AnsweringDevice>(std::move(connection), script_);
            ++accepted_;
        }
    }

    AnsweringDevice::Script script_;
    TestSocket listener_;
    bool listening_ = false;
    std::atomic<bool> running_{true};
    std::atomic<int> accepted_{0};
    std::mutex m_;
    std::unique_ptr<AnsweringDevice> current_;
    std::thread thread_;
};

} // namespace testing_support
