// The fixed-capacity text buffer shared by every trace text: appending, formatting and
// the "..." ending of a text that did not fit.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "log/trace_text.h"

namespace ztrace {

TextFormatter::TextFormatter(char* buffer, size_t capacity, uint32_t flags)
    : buffer_(buffer), capacity_(buffer != nullptr ? capacity : 0), position_(0), room_(capacity_), flags_(flags),
      truncated_(false), todayYear_(0), todayMonth_(0), todayDay_(0), nesting_(0)
{
    if (buffer_ != nullptr)
        buffer_[0] = '\0';
    HVTIME now{};
    HVCALENDAR today{};
    if (hvGetCurrentTime(&now) && hvTimeToX(&now, &today)) {
        todayYear_ = today.year;
        todayMonth_ = today.month;
        todayDay_ = today.day;
    }
}

size_t TextFormatter::Length() const { return position_; }

bool TextFormatter::Truncated() const { return truncated_; }

void TextFormatter::Append(const char* text)
{
    if (text == nullptr || buffer_ == nullptr || truncated_)
        return;
    const size_t length = std::strlen(text);
    if (length <= room_) {
        std::memcpy(buffer_ + position_, text, length);
        position_ += length;
        room_ -= length;
        buffer_[position_] = '\0';
        return;
    }
    std::memcpy(buffer_ + position_, text, room_);
    position_ = capacity_;
    MarkTruncated();
}

void TextFormatter::AppendFormat(const char* format, ...)
{
    if (format == nullptr || buffer_ == nullptr || truncated_)
        return;
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer_ + position_, room_ + 1, format, args);
    va_end(args);
    if (written < 0) {
        // A conversion that failed leaves the text as it was.
        buffer_[position_] = '\0';
        return;
    }
    const size_t length = static_cast<size_t>(written);
    if (length <= room_) {
        position_ += length;
        room_ -= length;
        return;
    }
    position_ = capacity_;
    MarkTruncated();
}

// The text ends here: the last three of its characters become "..." to show that it goes on,
// and nothing more is appended.
void TextFormatter::MarkTruncated()
{
    truncated_ = true;
    room_ = 0;
    if (buffer_ == nullptr)
        return;
    buffer_[position_] = '\0';
    const size_t dots = position_ < 3 ? position_ : 3;
    std::memcpy(buffer_ + position_ - dots, "...", dots);
}

} // namespace ztrace
