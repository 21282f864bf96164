// The bytes a socket has received and nobody has read yet, in arrival order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class SocketReceiveQueue {
public:
    size_t Size() const { return bytes_.size() - head_; }
    bool Empty() const { return Size() == 0; }
    void Clear()
    {
        bytes_.clear();
        head_ = 0;
    }
    void Append(const uint8_t* data, size_t count)
    {
        if (head_ == bytes_.size()) {
            Clear();
        } else if (head_ > 0 && head_ >= bytes_.size() / 2) {
            // Read bytes are dropped before the queue grows, so it stays as large as what is unread.
            bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
        bytes_.insert(bytes_.end(), data, data + count);
    }
    // Moves at most count bytes to out; returns how many.
    size_t Take(uint8_t* out, size_t count)
    {
        size_t n = Size() < count ? Size() : count;
        if (n > 0)
            std::memcpy(out, bytes_.data() + head_, n);
        head_ += n;
        if (head_ == bytes_.size())
            Clear();
        return n;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t head_ = 0;
};
