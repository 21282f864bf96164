/*
 * Counts the bytes and dumps of each one-second window and tallies whatever goes beyond the
 * limits. Roll starts a new window and hands back the ended window's tally, Take spends the
 * budget, and TakeLeftOut gives the tally to the caller and clears it.
 */
#include "log/dump_budget.h"

DumpBudget::LeftOut DumpBudget::Roll(uint64_t nowMs)
{
    if (started_ && nowMs - windowStart_ < kWindowMs)
        return LeftOut{};
    started_ = true;
    windowStart_ = nowMs;
    bytes_ = 0;
    dumps_ = 0;
    return TakeLeftOut();
}

size_t DumpBudget::Take(size_t count)
{
    size_t allowed = 0;
    if (dumps_ < kDumpsPerWindow && bytes_ < kBytesPerWindow) {
        const uint64_t room = kBytesPerWindow - bytes_;
        // Only the remaining room is allowed: 1000 bytes with 600 of room left gives 600 dumped
        // and 400 counted as left out.
        allowed = count < room ? count : static_cast<size_t>(room);
        bytes_ += allowed;
        ++dumps_;
    }
    if (allowed < count) {
        leftOut_.bytes += count - allowed;
        ++leftOut_.dumps;
    }
    return allowed;
}

DumpBudget::LeftOut DumpBudget::TakeLeftOut()
{
    LeftOut out = leftOut_;
    leftOut_ = LeftOut{};
    return out;
}
