/*
 * Buffers the bytes of one channel and lets the codec's Scan split the front into requests and
 * garbage, merging runs of garbage that follow each other.
 */
#include "frame_reader.h"

namespace mbsim {

void FrameReader::Append(ByteView bytes) { buffer_.insert(buffer_.end(), bytes.begin(), bytes.end()); }

std::optional<ScanResult> FrameReader::Next(InputEnd end)
{
    std::optional<ScanResult> garbage;
    while (!buffer_.empty()) {
        ScanResult r = codec_.Scan(buffer_, end);
        if (r.kind == ScanResult::Kind::NeedMore) {
            // An incomplete front is kept until the buffer grows past limit_; then all of it
            // becomes one garbage result.
            if (buffer_.size() <= limit_)
                break;
            r.kind = ScanResult::Kind::Garbage;
            r.consumed = buffer_.size();
            r.reason = "too many bytes without a frame";
        }
        if (r.kind == ScanResult::Kind::Request && garbage)
            break; // report the garbage first; the request stays at the front
        // Taking at least one byte, and at most the whole buffer, makes every pass of the loop
        // shrink the buffer.
        size_t taken = r.consumed < 1 ? 1 : (r.consumed > buffer_.size() ? buffer_.size() : r.consumed);
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(taken));
        if (r.kind == ScanResult::Kind::Request)
            return r;
        if (!garbage) {
            garbage = r;
            garbage->consumed = taken;
        } else {
            garbage->consumed += taken;
        }
    }
    return garbage;
}

} // namespace mbsim
