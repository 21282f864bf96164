// Counters of one exchange on the channel, and the request the connection thread runs.
#pragma once

#include <cstdint>

class DataBuffer;

struct ChannelStatistics {
    uint32_t framesSent = 0;
    uint32_t failures = 0; // send failed, request cancelled, or channel not connected
    uint32_t receiveTimeouts = 0;
    uint32_t receiveErrors = 0;
    uint32_t reserved = 0;
};

struct PhysicalRequest {
    DataBuffer* sendFrame = nullptr;
    DataBuffer* receiveFrame = nullptr;
    int32_t result = 0;
    bool busy = false;
    ChannelStatistics statistics;
};
