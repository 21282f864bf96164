/*
 * Turns a driver status into "0x%08X meaning" text for a person, with a fixed phrase for each
 * known status and a class by bit pattern or sign for the others.
 */
#include "status_text.h"

#include <cstdio>

#include "zolan/status.h"

namespace mbdrv {

std::string StatusText(int32_t status)
{
    const char* meaning;
    switch (status) {
    case ZS_OK:
        meaning = "success";
        break;
    case ZE_TIMEOUT:
        meaning = "time-out: the slave did not answer";
        break;
    case ZE_IO_TYPE_NONE:
        meaning = "no physical layer (\"IO.Type\" is \"None\")";
        break;
    case ZE_NOT_HANDLED:
        meaning = "the driver does not handle this address";
        break;
    case ZE_CAST_MISMATCH:
        meaning = "value or cast does not fit";
        break;
    case ZE_FORM_NOT_SUPPORTED:
        meaning = "request form not supported";
        break;
    case ZE_RESERVED_ADDRESS:
        meaning = "address reserved for the library's own tags";
        break;
    case ZE_INVALID_ADDRESS:
        meaning = "address invalid for the driver";
        break;
    case ZE_NOT_STARTED:
        meaning = "communication not started";
        break;
    case ZE_NOTIMPL:
        meaning = "not supported";
        break;
    case ZE_POINTER:
        meaning = "missing argument";
        break;
    case ZE_FAIL:
        meaning = "failed";
        break;
    case ZE_UNEXPECTED:
        meaning = "internal error";
        break;
    case ZE_OUTOFMEMORY:
        meaning = "out of memory";
        break;
    case ZE_INVALIDARG:
        meaning = "refused: invalid address, operation or value";
        break;
    default:
        // Statuses not listed are classed first by their upper 16 bits: 0x80070005 gives "system
        // error". Any other status counts by sign, with a non-negative value as success and a
        // negative one as failure.
        if ((static_cast<uint32_t>(status) & 0xFFFF0000u) == 0x80070000u)
            meaning = "system error";
        else
            meaning = status >= 0 ? "success" : "failed";
    }
    char text[160];
    // The cast prints negative statuses as eight hex digits: -1 becomes "0xFFFFFFFF failed".
    // snprintf cuts a text that would not fit in the buffer.
    std::snprintf(text, sizeof text, "0x%08X %s", static_cast<uint32_t>(status), meaning);
    return text;
}

} // namespace mbdrv
