// Ping before connecting: ICMP echo requests to the device, so that a connection attempt to
// an absent device is skipped instead of waiting for the connect to give up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/io_api.h"
#include "platform/icmp_echo.h"

namespace platform {
class Event;
}

class CPinger : public CIOApi {
public:
    // cancel (may be null) ends the waits early; echo replaces the system's ICMP echo.
    CPinger(CIOGlobals* globals, platform::Event* cancel = nullptr, std::unique_ptr<platform::IcmpEcho> echo = {});
    virtual ~CPinger();
    CPinger(const CPinger&) = delete;
    CPinger& operator=(const CPinger&) = delete;

    // Sends up to tries + 1 echo requests to the host (IPv4: a dotted address or a name),
    // each waiting at most timeoutMs. 0 when one was answered, E_INVALIDARG for an empty host
    // or a zero time-out, E_FAIL otherwise.
    int32_t Ping(const std::string& host, uint32_t timeoutMs, uint32_t tries);

private:
    platform::Event* cancel_;
    std::unique_ptr<platform::IcmpEcho> echo_;
};
