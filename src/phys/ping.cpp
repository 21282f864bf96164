/*
 * Sends ICMP echo requests to a host through a platform::IcmpEcho, either the one passed in or a
 * default one that the constructor makes. Ping checks its arguments, opens the echo and resolves
 * the host to an IPv4 address. It then sends up to tries + 1 requests, stopping when one is
 * answered or a wait is cancelled, and logs each try with its time. Once the open has succeeded,
 * every path closes the echo again.
 */
#include "phys/ping.h"

#include <cerrno>

#include "log/log_categories.h"
#include "platform/clock.h"
#include "zolan/status.h"

namespace {

// The resolver's codes are negative; the log shows their magnitude.
uint32_t ErrorNumber(int error) { return static_cast<uint32_t>(error < 0 ? -error : error); }

} // namespace

// A null echo is replaced by a fresh platform::IcmpEcho, so echo_ is never null and Ping uses it
// without a check.
CPinger::CPinger(CIOGlobals* globals, platform::Event* cancel, std::unique_ptr<platform::IcmpEcho> echo)
    : CIOApi(globals), cancel_(cancel),
      echo_(echo != nullptr ? std::move(echo) : std::make_unique<platform::IcmpEcho>())
{
}

CPinger::~CPinger() = default;

int32_t CPinger::Ping(const std::string& host, uint32_t timeoutMs, uint32_t tries)
{
    // Checked before the echo is opened, so invalid arguments leave nothing to close.
    if (host.empty() || timeoutMs == 0) {
        Log(zlog::SOCKET, "PING: invalid arguments");
        return ZE_INVALIDARG;
    }
    int error = echo_->Open();
    // Missing permission is told apart from other open failures only in the log; both return
    // ZE_FAIL.
    if (platform::IcmpEcho::IsNotPermitted(error)) {
        Log(zlog::SOCKET, "PING: error, ICMP not available!");
        return ZE_FAIL;
    }
    if (error != 0) {
        Log(zlog::SOCKET, "PING: Error on ICMPCreateFile (%u)", ErrorNumber(error));
        return ZE_FAIL;
    }
    // Stays ZE_FAIL unless a reply arrives: a resolve error, every try failing or a cancel all
    // return ZE_FAIL.
    int32_t result = ZE_FAIL;
    uint32_t address = 0;
    error = echo_->Resolve(host, address);
    if (error == ENOENT) {
        Log(zlog::SOCKET, "PING: DNS error resolving address '%s' (unspecified error)", host.c_str());
    } else if (error != 0) {
        Log(zlog::SOCKET, "PING: DNS error resolving address '%s' (error = %u)", host.c_str(), ErrorNumber(error));
    } else {
        // The address is in network order: its first byte is the first octet.
        const uint8_t* octet = reinterpret_cast<const uint8_t*>(&address);
        // i runs from 0 up to tries inclusive, so tries = 2 sends three requests; the 64-bit
        // counter stops even when tries is the largest uint32_t.
        for (uint64_t i = 0; i <= tries; ++i) {
            const uint64_t start = platform::MonotonicNs();
            int echoError = 0;
            platform::EchoResult echo = echo_->Echo(address, timeoutMs, cancel_, echoError);
            // Nanoseconds divided by one million, truncated: 1,500,000 ns logs as 1 msec.
            const uint32_t elapsedMs = static_cast<uint32_t>((platform::MonotonicNs() - start) / 1000000u);
            if (echo == platform::EchoResult::Reply) {
                Log(zlog::SOCKET, "PING '%s' (IP %u.%u.%u.%u) SUCCEEDED (%u msec)", host.c_str(), octet[0], octet[1],
                    octet[2], octet[3], elapsedMs);
                result = ZS_OK;
                break;
            }
            Log(zlog::SOCKET, "PING '%s' (IP %u.%u.%u.%u) FAILED (%u msec)", host.c_str(), octet[0], octet[1], octet[2],
                octet[3], elapsedMs);
            // A cancelled wait ends the remaining tries; any other failure goes on to the next
            // one.
            if (echo == platform::EchoResult::Cancelled)
                break;
        }
    }
    echo_->Close();
    return result;
}
