// Text forms of values, times and tags for the log, built in fixed buffers without
// allocation. A text that does not fit is cut at its capacity and ends in "...".
#pragma once

#include <cstddef>
#include <cstdint>

#include "hv.h"
#include "zolan/records.h"

namespace ztrace {

// Leave out the "(quality; time) " prefix of values.
constexpr uint32_t kNoPrefix = 0x01;
// Print arrays as "{a,b}" instead of "array(n;TYPE) {a,b}".
constexpr uint32_t kShortArrays = 0x02;

constexpr size_t kTagTextCapacity = 1023;
constexpr size_t kValueTextCapacity = 2047;
constexpr size_t kTimeTextCapacity = 159;

// Appends text to a caller buffer of a fixed capacity (characters, without the terminator).
class TextFormatter {
public:
    // Values inside values are followed this deep; a deeper value's text is cut there.
    static constexpr unsigned kMaxNesting = 64;

    // buffer must hold capacity + 1 characters. Today's date is taken now.
    TextFormatter(char* buffer, size_t capacity, uint32_t flags);

    void Append(const char* text);
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The whole text of a value; "<null>" for a null handle.
    void AppendValue(HVALUE value);
    // The text of a time (today's times without the date).
    void AppendTime(const HVTIME& time);

    const char* Text() const { return buffer_; }
    size_t Length() const;
    bool Truncated() const;

private:
    char* buffer_;
    size_t capacity_;
    size_t position_;
    size_t room_;
    uint32_t flags_;
    bool truncated_;
    uint16_t todayYear_;
    uint8_t todayMonth_;
    uint8_t todayDay_;
    // Depth of the value being printed inside the outermost one.
    unsigned nesting_;

    void AppendPrefix(HVALUE value);
    void AppendTimestamp(double seconds);
    void AppendArray(HVALUE value, uint8_t elementType, uint16_t count);
    void AppendList(HVALUE list);
    void AppendElement(HVALUE value, uint8_t type, uint16_t index);
    void AppendNestedValue(HVALUE value);
    void MarkTruncated();
};

// The name of a type code as the long array form prints it ("U8", "?TYPE?", ...).
const char* TypeName(uint8_t type);

// The name of a service ("ReadValue", ...), or null for an unknown service.
const char* ServiceName(uint16_t service);

// A value's text in its own buffer.
class ValueText {
public:
    explicit ValueText(HVALUE value, uint32_t flags = 0);
    const char* c_str() const { return text_; }

private:
    char text_[kValueTextCapacity + 1];
};

// The text of a tag as it stands between "Tag(" and ")" in trace lines.
class TagText {
public:
    explicit TagText(const IORequest& request);
    explicit TagText(const TagParseRecord& record);
    const char* c_str() const { return text_; }

private:
    char text_[kTagTextCapacity + 1];
};

} // namespace ztrace
