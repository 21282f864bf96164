/*
 * Sends one ICMP echo request per call and waits for its reply. Open tries an unprivileged ICMP
 * datagram socket first and falls back to a raw socket only when the first kind is refused for
 * permission or support reasons. raw_ then makes MatchesReply skip the IP header and check the
 * identifier itself. Echo stamps each request with a process-wide sequence number, sends it, then
 * polls the socket and an optional cancel event until a reply, a timeout or a cancel. Echo before
 * a successful Open fails with EBADF.
 */
#include "platform/icmp_echo.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/socket.h"

namespace platform {
namespace {

constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kEchoReply = 0;
constexpr size_t kHeaderSize = 8;
// Room for the largest IPv4 header and an ICMP message of ordinary size.
constexpr size_t kPacketRoom = 1500;

// Sequence numbers are unique in the process, so that several pingers never take each
// other's replies.
std::atomic<uint16_t> g_sequence{0};

// One's-complement sum of big-endian 16-bit words, where an odd last byte counts as the high half
// of a word. Carries are folded back until the sum fits 16 bits, then it is inverted. Echo runs it
// over the request with the checksum bytes still zero.
uint16_t Checksum(const uint8_t* data, size_t length)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (length % 2 != 0)
        sum += static_cast<uint32_t>(data[length - 1] << 8);
    while ((sum >> 16) != 0)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

} // namespace

IcmpEcho::~IcmpEcho() { Close(); }

bool IcmpEcho::IsNotPermitted(int error)
{
    return error == EACCES || error == EPERM || error == EPROTONOSUPPORT || error == ESOCKTNOSUPPORT ||
           error == EAFNOSUPPORT;
}

int IcmpEcho::Open()
{
    Close();
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd_ >= 0) {
        raw_ = false;
        return 0;
    }
    int error = errno;
    // Any other failure, such as running out of descriptors, is returned without trying a raw
    // socket.
    if (!IsNotPermitted(error))
        return error;
    fd_ = socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd_ < 0)
        return errno;
    raw_ = true;
    // A raw socket sees the echo replies of every process, so the low 16 bits of the process id
    // mark ours.
    identifier_ = static_cast<uint16_t>(getpid());
    return 0;
}

void IcmpEcho::Close()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

int IcmpEcho::Resolve(const std::string& host, uint32_t& address) { return ResolveIPv4(host.c_str(), address); }

bool IcmpEcho::MatchesReply(const uint8_t* packet, long length, uint16_t sequence) const
{
    size_t offset = 0;
    if (raw_) {
        // A raw socket delivers the IP header too, and on loopback also the request itself.
        if (length < 20)
            return false;
        // The low nibble of the first IP byte is the header length in 32-bit words: 5 gives 20
        // bytes, 15 gives 60.
        offset = static_cast<size_t>(packet[0] & 0x0F) * 4;
    }
    // Rejects a negative length and a packet too short for the IP header plus the 8-byte ICMP
    // header.
    if (length < 0 || static_cast<size_t>(length) < offset + kHeaderSize)
        return false;
    const uint8_t* icmp = packet + offset;
    if (icmp[0] != kEchoReply)
        return false;
    // An ICMP datagram socket carries its own identifier, which the kernel filters on.
    if (raw_ && (icmp[4] != static_cast<uint8_t>(identifier_ >> 8) || icmp[5] != static_cast<uint8_t>(identifier_)))
        return false;
    // Only the reply to this call's sequence counts, so a late reply to an earlier request is
    // skipped.
    return icmp[6] == static_cast<uint8_t>(sequence >> 8) && icmp[7] == static_cast<uint8_t>(sequence);
}

EchoResult IcmpEcho::Echo(uint32_t address, uint32_t timeoutMs, Event* cancel, int& error)
{
    error = 0;
    if (fd_ < 0) {
        error = EBADF;
        return EchoResult::Failed;
    }
    // The atomic increment gives concurrent calls different values; after 65535 it wraps to 0.
    const uint16_t sequence = ++g_sequence;
    uint8_t request[kHeaderSize] = {kEchoRequest,
                                    0,
                                    0,
                                    0,
                                    static_cast<uint8_t>(identifier_ >> 8),
                                    static_cast<uint8_t>(identifier_),
                                    static_cast<uint8_t>(sequence >> 8),
                                    static_cast<uint8_t>(sequence)};
    const uint16_t sum = Checksum(request, sizeof request);
    request[2] = static_cast<uint8_t>(sum >> 8);
    request[3] = static_cast<uint8_t>(sum);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    if (sendto(fd_, request, sizeof request, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
        error = errno;
        return EchoResult::Failed;
    }
    // The timeout runs from after the send; each pass waits only for what is left, so packets that
    // do not match never extend it.
    const uint64_t start = TickCount64();
    for (;;) {
        const uint64_t elapsed = TickCount64() - start;
        if (elapsed >= timeoutMs)
            return EchoResult::NoReply;
        pollfd fds[2] = {{fd_, POLLIN, 0}, {cancel != nullptr ? cancel->Descriptor() : -1, POLLIN, 0}};
        // Clamped so the cast to poll's int timeout cannot overflow.
        const uint64_t left = std::min<uint64_t>(timeoutMs - elapsed, std::numeric_limits<int>::max());
        int ready = poll(fds, cancel != nullptr ? 2 : 1, static_cast<int>(left));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return EchoResult::Failed;
        }
        // Cancel is checked before the socket, so a reply and a cancel that arrive together count
        // as Cancelled.
        if (cancel != nullptr && (fds[1].revents & POLLIN) != 0)
            return EchoResult::Cancelled;
        if ((fds[0].revents & POLLERR) != 0) {
            // An ICMP error about an earlier packet: taking it clears the condition.
            int pending = 0;
            socklen_t size = sizeof pending;
            getsockopt(fd_, SOL_SOCKET, SO_ERROR, &pending, &size);
        }
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        uint8_t packet[kPacketRoom];
        // Takes queued packets without blocking until one matches; an empty queue sends control
        // back to poll for the time left.
        for (;;) {
            ssize_t n = recv(fd_, packet, sizeof packet, MSG_DONTWAIT);
            if (n < 0)
                break;
            if (MatchesReply(packet, static_cast<long>(n), sequence))
                return EchoResult::Reply;
        }
    }
}

} // namespace platform
