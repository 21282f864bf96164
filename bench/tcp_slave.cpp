// A Modbus TCP slave for the many-channel case: one thread, epoll, any number of connections
// at once. It answers "read holding registers" (register a holds 1000 + a) and answers every
// other function with the exception "illegal function".
//
//   bench_tcp_slave PORT        listens on 127.0.0.1; prints "ready"; runs until killed
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace {

// Transaction 2 bytes, protocol 2, length 2, unit 1.
constexpr size_t kHeader = 7; // transaction, protocol, length, unit
// A 7-byte header plus at most 253 bytes of PDU. The largest answer, 125 registers, is 7 + 2 + 250
// = 259 bytes.
constexpr size_t kMaxFrame = 260;

// Writes all of the answer; the socket is non-blocking, so a full send queue is waited for
// (at most a second).
bool SendAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        pollfd p{fd, POLLOUT, 0};
        // Waits for room only after EAGAIN. A zero-byte send, any other error, or a second without
        // POLLOUT returns false, and the caller then closes the connection.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || poll(&p, 1, 1000) <= 0)
            return false;
    }
    return true;
}

// Answers one request frame (header included); false when the connection must close.
bool Answer(int fd, const uint8_t* frame, size_t size)
{
    uint8_t out[kMaxFrame];
    // Transaction id and unit are echoed from the request. The protocol id is always 0.
    out[0] = frame[0];
    out[1] = frame[1];
    out[2] = 0;
    out[3] = 0;
    out[6] = frame[6];
    const uint8_t function = size > kHeader ? frame[7] : 0;
    size_t pdu = 0;
    // Function 3 needs start and count, 5 bytes after the header. A shorter function-3 frame falls
    // to the else branch and gets 0x83 with code 1.
    if (function == 3 && size >= kHeader + 5) {
        const unsigned start = frame[8] << 8 | frame[9];
        const unsigned count = frame[10] << 8 | frame[11];
        // The count must be 1 to 125 and the range must end within 65536 addresses. Otherwise the
        // answer is exception 3, illegal data value.
        if (count >= 1 && count <= 125 && start + count <= 65536) {
            out[7] = 3;
            out[8] = static_cast<uint8_t>(2 * count);
            for (unsigned i = 0; i < count; ++i) {
                // Register a holds 1000 + a, cut to 16 bits: start 65000 gives 66000 & 0xFFFF =
                // 464.
                const unsigned value = (1000 + start + i) & 0xFFFF;
                out[9 + 2 * i] = static_cast<uint8_t>(value >> 8);
                out[10 + 2 * i] = static_cast<uint8_t>(value);
            }
            pdu = 2 + 2 * count;
        } else {
            out[7] = 0x83;
            out[8] = 3;
            pdu = 2;
        }
    } else {
        out[7] = static_cast<uint8_t>(function | 0x80);
        out[8] = 1;
        pdu = 2;
    }
    // The length field counts the unit byte plus the PDU. For 1 register the PDU is 4 bytes, so
    // the length is 5 and 11 bytes are sent.
    out[4] = static_cast<uint8_t>((pdu + 1) >> 8);
    out[5] = static_cast<uint8_t>(pdu + 1);
    return SendAll(fd, out, kHeader + pdu);
}

// Takes what arrived on a connection and answers every complete request in it.
bool Serve(int fd, std::vector<uint8_t>& pending)
{
    uint8_t buf[4096];
    for (;;) {
        // Reads until the socket would block. A read shorter than the buffer is taken to mean it
        // is empty, which saves one recv.
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n == 0)
            return false;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            return false;
        }
        pending.insert(pending.end(), buf, buf + n);
        if (static_cast<size_t>(n) < sizeof buf)
            break;
    }
    size_t at = 0;
    while (pending.size() - at >= kHeader) {
        const size_t length = static_cast<size_t>(pending[at + 4] << 8 | pending[at + 5]);
        // A length below 2 leaves no function byte, and one above 254 makes a frame larger than
        // kMaxFrame. Either case closes the connection, since the next frame's start is then
        // unknown.
        if (length < 2 || length > kMaxFrame - 6)
            return false;
        if (pending.size() - at < 6 + length)
            break;
        if (!Answer(fd, pending.data() + at, 6 + length))
            return false;
        at += 6 + length;
    }
    // Consumed frames are erased once, after the loop. A partial frame stays in the buffer for the
    // next call.
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
        return 2;
    }
    // Non-blocking, so the accept loop below ends with EAGAIN instead of waiting.
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (server < 0 || bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(server, 1024) != 0) {
        std::perror("cannot listen");
        return 1;
    }
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = server;
    if (epoll < 0 || epoll_ctl(epoll, EPOLL_CTL_ADD, server, &event) != 0) {
        std::perror("epoll");
        return 1;
    }
    // Flushed so that a parent reading stdout sees "ready" at once, even when stdout is not a
    // terminal and so is buffered.
    std::printf("ready\n");
    std::fflush(stdout);
    std::unordered_map<int, std::vector<uint8_t>> connections;
    epoll_event ready[256];
    for (;;) {
        const int n = epoll_wait(epoll, ready, 256, -1);
        if (n < 0 && errno != EINTR)
            return 1;
        for (int i = 0; i < n; ++i) {
            const int fd = ready[i].data.fd;
            if (fd == server) {
                // Accepts every pending connection per wakeup and stops at the first failure,
                // EAGAIN included.
                for (;;) {
                    const int client = accept4(server, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (client < 0)
                        break;
                    // Turns off Nagle's algorithm so each answer is sent at once rather than held
                    // for the client's acknowledgement.
                    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                    epoll_event e{};
                    e.events = EPOLLIN;
                    e.data.fd = client;
                    // connections[client] creates the empty pending buffer. A client that epoll
                    // rejects is closed at once.
                    if (epoll_ctl(epoll, EPOLL_CTL_ADD, client, &e) == 0)
                        connections[client];
                    else
                        close(client);
                }
                continue;
            }
            auto found = connections.find(fd);
            // An unknown fd, or a Serve that failed on close, error or bad length, is removed from
            // epoll, closed and has its buffer dropped.
            if (found == connections.end() || !Serve(fd, found->second)) {
                epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
                close(fd);
                connections.erase(fd);
            }
        }
    }
}
