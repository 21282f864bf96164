// Sleeping on a 32-bit word until another thread changes it: the kernel's wait queue keyed by
// the word's address. A waiter that finds the word already changed returns at once, so a
// change made between the caller's check and its sleep is never missed.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

// Sleeps while *word holds expected, until WakeAll on the word (or a spurious wake-up);
// callers check the word again after it returns.
void FutexWait(std::atomic<uint32_t>& word, uint32_t expected);
// Wakes every thread asleep on the word.
void FutexWakeAll(std::atomic<uint32_t>& word);

} // namespace platform
