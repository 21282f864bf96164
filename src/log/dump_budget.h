// The budget of received-byte dumps in the log: a device that sends without pause (or noise
// on a line) would otherwise fill the disk with dumps. Each window of one second may dump a
// number of bytes and of dumps; what goes beyond is counted, and the count is written as one
// line once the window has ended. The budget is far above what polling produces (hundreds of
// full-sized frames a second), so ordinary traffic is always dumped whole.
#pragma once

#include <cstddef>
#include <cstdint>

class DumpBudget {
public:
    static constexpr uint64_t kWindowMs = 1000;
    static constexpr uint64_t kBytesPerWindow = 128 * 1024;
    static constexpr uint32_t kDumpsPerWindow = 2048;

    // What a window left out.
    struct LeftOut {
        uint64_t bytes = 0;
        uint32_t dumps = 0;
    };

    // Starts a new window when the current one has ended at nowMs (monotonic milliseconds).
    // Returns what the ended window left out, which the caller reports; empty otherwise.
    LeftOut Roll(uint64_t nowMs);
    // How many of count bytes, taken in the current window, may be dumped (0: none). The rest
    // is counted as left out, with the dump among the dumps left out.
    size_t Take(size_t count);
    // Returns what the current window has left out so far and forgets it.
    LeftOut TakeLeftOut();
    bool HasLeftOut() const { return leftOut_.dumps != 0; }

private:
    bool started_ = false;
    uint64_t windowStart_ = 0;
    uint64_t bytes_ = 0;
    uint32_t dumps_ = 0;
    LeftOut leftOut_;
};
