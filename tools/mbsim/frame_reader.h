// Collects the bytes received on one channel and hands out the requests in them, one at a
// time, with the bytes that made no request reported as garbage.
#pragma once

#include <optional>

#include "codec.h"

namespace mbsim {

class FrameReader {
public:
    // More than `limit` bytes without a request are dropped: a peer that only sends noise
    // cannot make the simulator grow without end.
    explicit FrameReader(const Codec& codec, size_t limit = 8192) : codec_(codec), limit_(limit) {}

    void Append(ByteView bytes);
    bool Empty() const { return buffer_.empty(); }

    // The next request or run of garbage at the front, or nothing while the front needs more
    // bytes. Garbage results that follow each other come out as one.
    std::optional<ScanResult> Next(InputEnd end);

private:
    const Codec& codec_;
    size_t limit_;
    Bytes buffer_;
};

} // namespace mbsim
