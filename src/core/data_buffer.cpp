/*
 * Grows a byte buffer from its inline array into one heap block; Append and Assign go through
 * Grow, and a failed growth sets the error flag instead of being returned.
 */
#include "core/data_buffer.h"

#include <cstring>
#include <new>

bool DataBuffer::Reserve(size_t capacity)
{
    if (capacity <= capacity_)
        return true;
    if (capacity > kMaxSize)
        return false;
    // Capacity doubles until it fits: holding 1024 and asking for 3000 gives 2048, then 4096, and
    // the result is capped at kMaxSize.
    size_t grown = capacity_ * 2;
    while (grown < capacity)
        grown *= 2;
    if (grown > kMaxSize)
        grown = kMaxSize;
    std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[grown]);
    if (!bigger)
        return false;
    std::memcpy(bigger.get(), Data(), length_);
    heap_ = std::move(bigger);
    capacity_ = grown;
    return true;
}

uint8_t* DataBuffer::Grow(size_t n)
{
    // Checked as a subtraction so that length_ + n cannot wrap around.
    if (n > kMaxSize - length_ || !Reserve(length_ + n)) {
        error_ = true;
        return nullptr;
    }
    uint8_t* room = Data() + length_;
    length_ += n;
    return room;
}

void DataBuffer::Append(const void* bytes, size_t n)
{
    if (n == 0)
        return;
    uint8_t* room = Grow(n);
    if (room != nullptr)
        std::memcpy(room, bytes, n);
}

void DataBuffer::Assign(const DataBuffer& other)
{
    if (&other == this)
        return;
    Clear();
    Append(other.Data(), other.Length());
    // Clear reset the flag, so it ends set if the copy failed or the source already had an error.
    error_ = error_ || other.error_;
}
