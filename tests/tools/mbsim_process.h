// mbsim as a running process for the tests, and small Modbus clients written here, apart from
// mbsim's own code: their CRC, LRC and frames are the tests' own.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/hex_bytes.h"

namespace mbsim_test {

using Bytes = std::vector<uint8_t>;

using testing_support::Hex;

// Upper-case digits with one space between bytes; an empty input gives "".
inline std::string ToHex(const Bytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        if (!text.empty())
            text += ' ';
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Table-driven, so that it is not mbsim's bit-by-bit code.
inline uint16_t TestCrc(const Bytes& bytes)
{
    // The 256-entry table is built once, on first use, from the reflected polynomial 0xA001 of the
    // Modbus CRC-16. The start value 0xFFFF is set below.
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
            t[i] = static_cast<uint16_t>(c);
        }
        return t;
    }();
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes)
        crc = static_cast<uint16_t>((crc >> 8) ^ table[(crc ^ b) & 0xFF]);
    return crc;
}

// The CRC is appended low byte first, as Modbus RTU sends it.
inline Bytes RtuFrame(const std::string& hex)
{
    Bytes frame = Hex(hex);
    uint16_t crc = TestCrc(frame);
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

inline Bytes AsciiFrame(const std::string& hex)
{
    Bytes body = Hex(hex);
    unsigned sum = 0;
    for (uint8_t b : body)
        sum += b;
    // The LRC is the two's complement of the byte sum. For "01 07 6D" the sum is 0x75 and the LRC
    // is 0x8B.
    body.push_back(static_cast<uint8_t>((0x100 - (sum & 0xFF)) & 0xFF));
    // The frame is ':', two hex digits per byte and CR LF. "01 07 6D" becomes ":01076D8B\r\n", 11
    // bytes.
    std::string text = ":";
    for (char c : ToHex(body))
        if (c != ' ')
            text += c;
    text += "\r\n";
    return Bytes(text.begin(), text.end());
}

inline Bytes MbapFrame(uint16_t tid, const std::string& unitAndPdu)
{
    Bytes body = Hex(unitAndPdu);
    // Transaction id big-endian, protocol id 0, then a length that counts the unit and PDU bytes.
    // For tid 3 and "01 07" this gives 00 03 00 00 00 02 01 07.
    Bytes frame = {static_cast<uint8_t>(tid >> 8),         static_cast<uint8_t>(tid),        0, 0,
                   static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

// A byte stream (socket or terminal) with bounded reads.
class Stream {
public:
    // Stream owns the descriptor. A move leaves the source at -1, so only one object closes it,
    // and copying is deleted.
    explicit Stream(int fd = -1) : fd_(fd) {}
    ~Stream() { Close(); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    Stream(Stream&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void Close()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }
    // A single write call; a partial write counts as failure.
    bool Send(const Bytes& bytes)
    {
        return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // Reads until n bytes came, the peer closed, or timeoutMs passed without a byte.
    Bytes Read(size_t n, int timeoutMs = 1500)
    {
        Bytes out;
        while (out.size() < n) {
            // The timeout restarts for each wait, so a slow but steady peer can make Read take
            // longer than timeoutMs in total.
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0)
                break;
            uint8_t buf[512];
            // Reads at most what is still missing, so bytes past n stay in the descriptor for the
            // next Read.
            ssize_t got = read(fd_, buf, std::min(sizeof buf, n - out.size()));
            // read returns 0 at end of stream; both that and an error are recorded as closed by
            // the peer.
            if (got <= 0) {
                closedByPeer_ = true;
                break;
            }
            out.insert(out.end(), buf, buf + got);
        }
        return out;
    }
    // Everything that arrives until the line has been quiet for quietMs.
    Bytes ReadAll(int quietMs = 300) { return Read(65536, quietMs); }
    bool closedByPeer() const { return closedByPeer_; }

private:
    int fd_;
    bool closedByPeer_ = false;
};

inline bool SplitHostPort(const std::string& text, std::string& host, uint16_t& port)
{
    // The last colon is used, so the colons of an IPv6 address stay in the host. "[::1]:5020"
    // gives host "::1" and port 5020. std::stoi throws on a port with no digits.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[')
        host = host.substr(1, host.size() - 2);
    port = static_cast<uint16_t>(std::stoi(text.substr(colon + 1)));
    return true;
}

inline sockaddr_storage Address(const std::string& host, uint16_t port, socklen_t& length)
{
    sockaddr_storage a{};
    // Any colon in the host is taken as IPv6.
    if (host.find(':') != std::string::npos) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr);
        length = sizeof *v6;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        inet_pton(AF_INET, host.c_str(), &v4->sin_addr);
        length = sizeof *v4;
    }
    return a;
}

// "tcp 127.0.0.1:40123" -> a connected stream; type SOCK_DGRAM for "udp ...".
inline Stream ConnectTo(const std::string& hostPort, int type = SOCK_STREAM)
{
    std::string host;
    uint16_t port = 0;
    if (!SplitHostPort(hostPort, host, port))
        return Stream();
    socklen_t length = 0;
    sockaddr_storage a = Address(host, port, length);
    int fd = socket(a.ss_family, type | SOCK_CLOEXEC, 0);
    // For a datagram socket, connect only fixes the peer, so Send and Read then use plain write
    // and read.
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), length) != 0) {
        close(fd);
        fd = -1;
    }
    if (fd >= 0 && type == SOCK_STREAM) {
        int on = 1;
        // TCP_NODELAY sends each small request at once instead of holding it back.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return Stream(fd);
}

inline Stream OpenTerminal(const std::string& path)
{
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        termios t{};
        tcgetattr(fd, &t);
        // Raw mode passes every byte unchanged, so binary RTU bytes and ASCII CR LF are not
        // altered by the terminal.
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    return Stream(fd);
}

// mbsim started with arguments; its first output line is where it serves.
class Mbsim : public testing_support::ChildProcess {
public:
    // Waits at most timeoutMs for the line "ready".
    bool Start(const std::vector<std::string>& args, int timeoutMs = 10000)
    {
        std::vector<std::string> all = {MBSIM_PATH};
        all.insert(all.end(), args.begin(), args.end());
        // The arguments follow the program path MBSIM_PATH. Start waits for "\nready\n" in the
        // process output.
        return ChildProcess::Start(all, timeoutMs, "\nready\n");
    }
    // "tcp 127.0.0.1:40123" -> "127.0.0.1:40123"
    std::string where() const
    {
        std::string first = firstLine();
        return first.substr(first.find(' ') + 1);
    }
    // The first line of what the process has written so far.
    std::string firstLine() const { return Said().substr(0, Said().find('\n')); }
};

} // namespace mbsim_test
