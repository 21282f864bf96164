/*
 * Maps each framing kind to its name and to a new codec carrying the cms flag.
 */
#include "codec.h"

#include "ascii_codec.h"
#include "mbap_codec.h"
#include "rtu_codec.h"

namespace mbsim {

const char* FramingName(FramingKind kind)
{
    switch (kind) {
    case FramingKind::Rtu:
        return "rtu";
    case FramingKind::Ascii:
        return "ascii";
    case FramingKind::Mbap:
        return "mbap";
    }
    return "?";
}

std::unique_ptr<Codec> MakeCodec(FramingKind kind, bool cms)
{
    switch (kind) {
    case FramingKind::Rtu:
        return std::make_unique<RtuCodec>(cms);
    case FramingKind::Ascii:
        return std::make_unique<AsciiCodec>(cms);
    case FramingKind::Mbap:
        return std::make_unique<MbapCodec>(cms);
    }
    // A value outside the three kinds gives null.
    return nullptr;
}

} // namespace mbsim
