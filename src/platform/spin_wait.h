// Short busy waits for hand-offs between two threads that usually take a few microseconds:
// waking a sleeping thread on another processor costs more than that. They are only worth
// it when the process may run on more than one processor; with one, a spinning thread would
// only keep the other one from running.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// The processors this process may run on (at least 1), as found at the first call.
unsigned UsableProcessorCount();

// Spins until done() returns true or budgetNs have passed; true when it returned true.
// Spins not at all (and returns done()) when only one processor is usable.
bool SpinUntil(const std::function<bool()>& done, uint64_t budgetNs);

} // namespace platform
