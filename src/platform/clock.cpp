/*
 * Reads the system's monotonic clock in nanoseconds and adds a shift that tests may set. Every
 * millisecond counter is derived from that one sum, so a shift moves them all alike. It also
 * splits the real-time clock into local calendar parts, and it sleeps without being cut short by
 * signals.
 */
#include "platform/clock.h"

#include <atomic>
#include <ctime>

namespace platform {
namespace {

std::atomic<int64_t> g_shiftNs{0};

uint64_t RawMonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

} // namespace

uint64_t MonotonicNs() { return RawMonotonicNs() + static_cast<uint64_t>(g_shiftNs.load(std::memory_order_relaxed)); }

uint64_t TickCount64() { return MonotonicNs() / 1000000ull; }

// The 64-bit count is truncated, so this value wraps after 2^32 milliseconds, about 49.7 days.
uint32_t TickCount32() { return static_cast<uint32_t>(TickCount64()); }

void ShiftMonotonicClock(int64_t offsetMs) { g_shiftNs.store(offsetMs * 1000000, std::memory_order_relaxed); }

LocalTime LocalTimeNow()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t secs = ts.tv_sec;
    tm parts{};
    localtime_r(&secs, &parts);
    LocalTime t;
    t.year = static_cast<uint16_t>(parts.tm_year + 1900);
    t.month = static_cast<uint8_t>(parts.tm_mon + 1);
    t.day = static_cast<uint8_t>(parts.tm_mday);
    t.hour = static_cast<uint8_t>(parts.tm_hour);
    t.minute = static_cast<uint8_t>(parts.tm_min);
    t.second = static_cast<uint8_t>(parts.tm_sec);
    t.millisecond = static_cast<uint16_t>(ts.tv_nsec / 1000000);
    return t;
}

void SleepMs(uint32_t ms)
{
    timespec ts{};
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // When a signal interrupts nanosleep, it writes the time still left into ts, so the loop
    // sleeps only the rest.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

} // namespace platform
