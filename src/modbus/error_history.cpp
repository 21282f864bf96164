/*
 * Keeps error reports in a mutex-guarded list, newest first. Insert adds at the front and trims to
 * 50 from the back, and TakeOldest removes from the back.
 */
#include "modbus/error_history.h"

namespace ErrorEventServices {

void CErrorEventBuffer::Insert(int32_t errorClass, const char* message, const HVTIME& time)
{
    std::lock_guard<std::mutex> guard(lock_);
    try {
        entries_.push_front(SLogError{errorClass, message != nullptr ? message : "", time});
    } catch (...) {
        return;
    }
    while (entries_.size() > kCapacity)
        entries_.pop_back();
}

bool CErrorEventBuffer::TakeOldest(SLogError& entry)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (entries_.empty())
        return false;
    entry = std::move(entries_.back());
    entries_.pop_back();
    return true;
}

size_t CErrorEventBuffer::Count()
{
    std::lock_guard<std::mutex> guard(lock_);
    return entries_.size();
}

} // namespace ErrorEventServices
