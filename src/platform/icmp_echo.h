// ICMP echo (ping) over IPv4: an unprivileged ICMP datagram socket where the system allows
// it (net.ipv4.ping_group_range), a raw socket otherwise. The pinger of the Ethernet channel
// uses it through this interface so that tests can put a scripted host in its place.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class Event;

enum class EchoResult { Reply, NoReply, Cancelled, Failed };

class IcmpEcho {
public:
    IcmpEcho() = default;
    virtual ~IcmpEcho();
    IcmpEcho(const IcmpEcho&) = delete;
    IcmpEcho& operator=(const IcmpEcho&) = delete;

    // Opens the socket: 0, or the error of the last kind tried.
    virtual int Open();
    virtual void Close();
    // The first IPv4 address of a dotted address or host name, in network order: 0, or the
    // resolver's error (negative), an errno value, or ENOENT for a name without address.
    virtual int Resolve(const std::string& host, uint32_t& address);
    // Sends one echo request without payload and waits at most timeoutMs, not beyond
    // cancel, for its reply; error is set for Failed.
    virtual EchoResult Echo(uint32_t address, uint32_t timeoutMs, Event* cancel, int& error);

    // True when the open socket is a raw one.
    bool IsRaw() const { return raw_; }

    // True for the errors that mean this process may not open either kind of socket.
    static bool IsNotPermitted(int error);

private:
    bool MatchesReply(const uint8_t* packet, long length, uint16_t sequence) const;

    int fd_ = -1;
    bool raw_ = false;
    uint16_t identifier_ = 0;
};

} // namespace platform
