// The length of a request PDU told from its first bytes, for the framing that has no length
// field of its own (RTU).
#pragma once

#include <cstddef>

#include "bytes.h"

namespace mbsim {

struct PduLength {
    enum class Kind {
        Known,    // the PDU has `bytes` bytes
        NeedMore, // the bytes so far do not tell yet
        Unknown,  // a function whose layout is not known: the frame ends at the line's silence
    };
    Kind kind = Kind::NeedMore;
    size_t bytes = 0;
};

PduLength RequestPduLength(ByteView pdu);

} // namespace mbsim
