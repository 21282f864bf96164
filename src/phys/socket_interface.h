// The interface through which the Ethernet channel tells the addresses of its data socket.
#pragma once

#include <cstdint>

#include "zolan/interfaces.h"

// {D391FFFE-694C-4EEB-86C1-DEF921F24B12}
inline constexpr ZGUID IID_IIOSocket =
    ZGUID_INIT(0xD391FFFE, 0x694C, 0x4EEB, 0x86, 0xC1, 0xDE, 0xF9, 0x21, 0xF2, 0x4B, 0x12);

// One end of a connection. Members that do not apply to the family are 0.
struct SIOSocketAddress {
    uint32_t family;  // 0 IPv4, 1 IPv6
    uint8_t ipv4[4];  // first octet first
    uint8_t ipv6[16]; // network order
    uint16_t port;    // host order
};

struct IIOSocket : IUnknown {
    virtual int32_t GetLocalAddress(SIOSocketAddress* address) = 0;
    virtual int32_t GetPeerAddress(SIOSocketAddress* address) = 0;
};
