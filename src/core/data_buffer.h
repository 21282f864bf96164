// The driver's growable byte buffer for frames and data fields: 1024 bytes inline, moving to
// the heap beyond that. Appending grows it; a failed growth sets the error flag instead of
// failing the call. Reads outside the data give 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class DataBuffer {
public:
    static constexpr size_t kInlineSize = 1024;
    // A frame never needs more; growth beyond this counts as running out of memory.
    static constexpr size_t kMaxSize = 16u * 1024u * 1024u;

    DataBuffer() = default;
    DataBuffer(const DataBuffer&) = delete;
    DataBuffer& operator=(const DataBuffer&) = delete;

    size_t Length() const { return length_; }
    bool Empty() const { return length_ == 0; }
    bool HasError() const { return error_; }
    const uint8_t* Data() const { return heap_ ? heap_.get() : inline_; }
    uint8_t* Data() { return heap_ ? heap_.get() : inline_; }

    // The byte at offset, or 0 outside the data.
    uint8_t At(size_t offset) const { return offset < length_ ? Data()[offset] : 0; }

    // Empties the buffer and clears the error flag.
    void Clear()
    {
        length_ = 0;
        error_ = false;
    }
    // Keeps the first n bytes (n no larger than the length).
    void Truncate(size_t n)
    {
        if (n < length_)
            length_ = n;
    }

    void Append(const void* bytes, size_t n);
    void AppendByte(uint8_t b) { Append(&b, 1); }
    // Extends the length by n bytes and returns their room (not initialised), or null with
    // the error flag set when the buffer cannot grow.
    uint8_t* Grow(size_t n);
    // Copies another buffer's bytes (and error flag).
    void Assign(const DataBuffer& other);

private:
    bool Reserve(size_t capacity);

    uint8_t inline_[kInlineSize];
    std::unique_ptr<uint8_t[]> heap_;
    size_t capacity_ = kInlineSize;
    size_t length_ = 0;
    bool error_ = false;
};
