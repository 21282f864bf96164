// Clocks: the monotonic tick counters every timing rule uses, and the local wall-clock time
// of log lines. The monotonic clock can be shifted by tests (for example to just below the
// 32-bit wrap of the millisecond counter).
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds on the monotonic clock, wrapping at 2^32 like a tick count.
uint32_t TickCount32();
// Milliseconds on the monotonic clock, 64-bit.
uint64_t TickCount64();
// Nanoseconds on the monotonic clock.
uint64_t MonotonicNs();

// Adds an offset to every monotonic reading (tests only; 0 restores the real clock).
void ShiftMonotonicClock(int64_t offsetMs);

// Local calendar time with milliseconds.
struct LocalTime {
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint16_t millisecond = 0;
};

LocalTime LocalTimeNow();

// Sleeps the calling thread.
void SleepMs(uint32_t ms);

} // namespace platform
