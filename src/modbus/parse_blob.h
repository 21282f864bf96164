// The Modbus parse blob: what unnormalisation learned about a raw block tag (slave, function
// and start address), handed back by the host in later requests.
#pragma once

#include <atomic>
#include <cstdint>

#include "zolan/interfaces.h"

// Identifies the driver's own blobs among what hosts hand back.
inline constexpr ZGUID IID_SParseBlob =
    ZGUID_INIT(0x7D3B1E52, 0x4C1A, 0x4E8B, 0x9F, 0x21, 0x5A, 0x63, 0xC0, 0x1D, 0x2E, 0x47);

class SParseBlob final : public IIOParseBlob {
public:
    SParseBlob(uint16_t slave, uint8_t function, uint16_t startAddress)
        : slave(slave), function(function), startAddress(startAddress)
    {
    }

    int32_t QueryInterface(const ZGUID& iid, void** out) override;
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override
    {
        uint32_t left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

    // The driver's blob behind an interface pointer, or null for a blob of another kind.
    static const SParseBlob* From(IIOParseBlob* blob);

    const uint16_t slave;
    const uint8_t function;
    const uint16_t startAddress;

private:
    ~SParseBlob() = default;
    std::atomic<uint32_t> refs_{1};
};
