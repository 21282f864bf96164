/*
 * Converts arrays between the units a device transfers and the tag values the host sees, for cast
 * codes the library itself knows. Decode splits a code into a kind, a mode and a from/to type
 * pair, and Check enforces the size and count rules before any conversion. After a read, groups of
 * source units become one destination element; before a write, the conversion runs the other way.
 * Element-wise casts copy bit patterns, combining casts assemble units by significance, and string
 * casts pack characters into units. Mode 1 puts the first unit lowest (or the low byte first),
 * while mode 2 puts it highest.
 */
#include "driver/library_casts.h"

#include <cstring>
#include <string>

#include "zolan/status.h"

namespace {

enum class Kind { None, ElementWise, Combine, Strings };

struct Cast {
    Kind kind = Kind::None;
    uint32_t mode = 0;
    uint8_t from = 0;
    uint8_t to = 0;
};

Cast Decode(uint32_t code)
{
    Cast c;
    // Codes need the top bit set and bits 18 to 30 clear, with the mode in bits 16 and 17; any
    // other code decodes to Kind::None and so is not a library cast.
    if ((code & 0xFFFC0000u) != 0x80000000u)
        return c;
    c.mode = (code >> 16) & 0x3;
    c.from = static_cast<uint8_t>(code >> 8);
    c.to = static_cast<uint8_t>(code);
    // The kind comes from the exact from/to byte pair in the listed set, per mode; mode 3 and
    // unlisted pairs stay Kind::None.
    const uint16_t pair = static_cast<uint16_t>(code);
    switch (c.mode) {
    case 0:
        if (pair == 0x0102 || pair == 0x0201 || pair == 0x0304 || pair == 0x0403 || pair == 0x0506 || pair == 0x0605)
            c.kind = Kind::ElementWise;
        else if (pair == 0x0209)
            c.kind = Kind::Strings;
        break;
    case 1:
    case 2:
        if (pair == 0x0203 || pair == 0x0204 || pair == 0x0205 || pair == 0x0206 || pair == 0x0207 || pair == 0x0405 ||
            pair == 0x0406 || pair == 0x0407)
            c.kind = Kind::Combine;
        else if (pair == 0x0409)
            c.kind = Kind::Strings;
        break;
    default:
        break;
    }
    return c;
}

// HV_U16 is the only two-byte unit; every other unit type counts as one byte.
uint32_t UnitBytes(uint8_t type) { return type == HV_U16 ? 2 : 1; }

uint32_t ElementBytes(uint8_t type)
{
    switch (type) {
    case HV_I8:
    case HV_U8:
        return 1;
    case HV_I16:
    case HV_U16:
        return 2;
    default:
        return 4;
    }
}

// The size rule of each kind: element-wise casts take size 0 or 1; the others take the number
// of units that make one element, which for combining casts must fill the element exactly.
bool SizeFits(const Cast& c, uint32_t size)
{
    switch (c.kind) {
    case Kind::ElementWise:
        return size <= 1;
    case Kind::Combine:
        // With from HV_U16 and a four-byte element, only size 2 fits: 2 units times 2 bytes equals
        // 4.
        return size >= 2 && size * UnitBytes(c.from) == ElementBytes(c.to);
    case Kind::Strings:
        return size >= 1;
    default:
        return false;
    }
}

// Arrays count their elements, a null value counts as zero, and any other scalar counts as one.
uint32_t ElementCount(HVALUE v) { return hvIsArray(v) ? hvGetCount(v) : (hvGetType(v) == HV_NULL ? 0 : 1); }

bool GetUnit(HVALUE v, uint16_t i, uint8_t type, uint32_t& out)
{
    if (type == HV_U16) {
        uint16_t x;
        if (!hvGetElemU16(v, i, &x))
            return false;
        out = x;
        return true;
    }
    uint8_t x;
    if (!hvGetElemU8(v, i, &x))
        return false;
    out = x;
    return true;
}

bool SetUnit(HVALUE v, uint16_t i, uint8_t type, uint32_t x)
{
    return type == HV_U16 ? hvSetElemU16(v, i, static_cast<uint16_t>(x)) : hvSetElemU8(v, i, static_cast<uint8_t>(x));
}

bool GetBits(HVALUE v, uint16_t i, uint8_t type, uint32_t& bits)
{
    switch (type) {
    case HV_I8: {
        int8_t x;
        if (!hvGetElemI8(v, i, &x))
            return false;
        // Signed values pass through the unsigned type of the same width, so they are not
        // sign-extended: an int8 of -1 gives bits 0xFF.
        bits = static_cast<uint8_t>(x);
        return true;
    }
    case HV_U8: {
        uint8_t x;
        if (!hvGetElemU8(v, i, &x))
            return false;
        bits = x;
        return true;
    }
    case HV_I16: {
        int16_t x;
        if (!hvGetElemI16(v, i, &x))
            return false;
        bits = static_cast<uint16_t>(x);
        return true;
    }
    case HV_U16: {
        uint16_t x;
        if (!hvGetElemU16(v, i, &x))
            return false;
        bits = x;
        return true;
    }
    case HV_I32: {
        int32_t x;
        if (!hvGetElemI32(v, i, &x))
            return false;
        bits = static_cast<uint32_t>(x);
        return true;
    }
    case HV_U32:
        return hvGetElemU32(v, i, &bits) != 0;
    case HV_R32: {
        float x;
        if (!hvGetElemR32(v, i, &x))
            return false;
        // A float travels as its raw bit pattern, not as a converted number.
        std::memcpy(&bits, &x, sizeof bits);
        return true;
    }
    default:
        return false;
    }
}

bool SetBits(HVALUE v, uint16_t i, uint8_t type, uint32_t bits)
{
    switch (type) {
    case HV_I8:
        // Bits above the target width are dropped.
        return hvSetElemI8(v, i, static_cast<int8_t>(static_cast<uint8_t>(bits))) != 0;
    case HV_U8:
        return hvSetElemU8(v, i, static_cast<uint8_t>(bits)) != 0;
    case HV_I16:
        return hvSetElemI16(v, i, static_cast<int16_t>(static_cast<uint16_t>(bits))) != 0;
    case HV_U16:
        return hvSetElemU16(v, i, static_cast<uint16_t>(bits)) != 0;
    case HV_I32:
        return hvSetElemI32(v, i, static_cast<int32_t>(bits)) != 0;
    case HV_U32:
        return hvSetElemU32(v, i, bits) != 0;
    case HV_R32: {
        float x;
        std::memcpy(&x, &bits, sizeof x);
        return hvSetElemR32(v, i, x) != 0;
    }
    default:
        return false;
    }
}

// The bytes of a group of string units in text order: mode 1 low byte first, mode 2 (and
// single bytes) in their order.
void UnitToChars(uint32_t unit, uint8_t type, uint32_t mode, std::string& text)
{
    if (type != HV_U16) {
        text += static_cast<char>(unit);
    } else if (mode == 1) {
        text += static_cast<char>(unit & 0xFF);
        text += static_cast<char>(unit >> 8);
    } else {
        text += static_cast<char>(unit >> 8);
        text += static_cast<char>(unit & 0xFF);
    }
}

uint32_t CharsToUnit(const std::string& text, size_t at, uint8_t type, uint32_t mode)
{
    // Positions past the end of the text read as 0, so short text is padded with zero bytes.
    auto c = [&](size_t k) -> uint32_t { return k < text.size() ? static_cast<uint8_t>(text[k]) : 0; };
    if (type != HV_U16)
        return c(at);
    return mode == 1 ? (c(at) | (c(at + 1) << 8)) : ((c(at) << 8) | c(at + 1));
}

int32_t Check(const Cast& c, HVALUE units, uint32_t size, uint32_t count, uint32_t valueCount, HVALUE values)
{
    if (c.kind == Kind::None || !SizeFits(c, size))
        return ZE_CAST_MISMATCH;
    // A group is the number of source units per element: 1 for element-wise casts, size otherwise;
    // count 6 with size 2 gives 3 elements, while count 5 is refused.
    const uint32_t group = c.kind == Kind::ElementWise ? 1 : size;
    if (count % group != 0)
        return ZE_CAST_MISMATCH;
    if (units != 0 && ElementCount(units) != count)
        return ZE_CAST_MISMATCH;
    if (values != 0 && ElementCount(values) != valueCount)
        return ZE_CAST_MISMATCH;
    return ZS_OK;
}

} // namespace

bool IsLibraryCast(uint32_t castCode) { return Decode(castCode).kind != Kind::None; }

int32_t LibraryCastAfterRead(HVALUE source, uint32_t size, uint32_t count, uint32_t castCode, HVALUE destination)
{
    const Cast c = Decode(castCode);
    // The size-0 fallback never reaches the loop for grouped kinds, because Check refuses size 0
    // for them.
    const uint32_t group = c.kind == Kind::ElementWise ? 1 : (size == 0 ? 1 : size);
    int32_t status = Check(c, source, size, count, 0, 0);
    if (Z_FAILED(status))
        return status;
    const uint32_t elements = count / group;
    // Element indices are 16-bit, so more than 65535 elements is reported as out of memory.
    if (elements > UINT16_MAX || !hvMakeArray(destination, c.to, static_cast<uint16_t>(elements)))
        return ZE_OUTOFMEMORY;
    for (uint32_t e = 0; e < elements; ++e) {
        if (c.kind == Kind::ElementWise) {
            uint32_t bits;
            if (!GetBits(source, static_cast<uint16_t>(e), c.from, bits) ||
                !SetBits(destination, static_cast<uint16_t>(e), c.to, bits))
                return ZE_FAIL;
            continue;
        }
        if (c.kind == Kind::Strings) {
            std::string text;
            for (uint32_t k = 0; k < group; ++k) {
                uint32_t unit;
                if (!GetUnit(source, static_cast<uint16_t>(e * group + k), c.from, unit))
                    return ZE_FAIL;
                UnitToChars(unit, c.from, c.mode, text);
            }
            // Cuts the text at its first zero byte, which drops trailing zero padding.
            text.resize(std::strlen(text.c_str()));
            if (!hvSetElemStr(destination, static_cast<uint16_t>(e), text.c_str()))
                return ZE_FAIL;
            continue;
        }
        uint32_t bits = 0;
        const uint32_t unitBits = UnitBytes(c.from) * 8;
        for (uint32_t k = 0; k < group; ++k) {
            uint32_t unit;
            if (!GetUnit(source, static_cast<uint16_t>(e * group + k), c.from, unit))
                return ZE_FAIL;
            // From HV_U16, size 2, units 0x1234 then 0x5678: mode 2 gives 0x12345678, and mode 1
            // gives 0x56781234.
            uint32_t significance = c.mode == 1 ? k : group - 1 - k;
            bits |= unit << (significance * unitBits);
        }
        if (!SetBits(destination, static_cast<uint16_t>(e), c.to, bits))
            return ZE_FAIL;
    }
    return ZS_OK;
}

int32_t LibraryCastBeforeWrite(HVALUE source, uint32_t size, uint32_t count, uint32_t castCode, HVALUE destination)
{
    const Cast c = Decode(castCode);
    const uint32_t group = c.kind == Kind::ElementWise ? 1 : (size == 0 ? 1 : size);
    const uint32_t elements = group == 0 ? 0 : count / group;
    // The source must hold exactly count/group elements, and the destination gets count units.
    int32_t status = Check(c, 0, size, count, elements, source);
    if (Z_FAILED(status))
        return status;
    if (count > UINT16_MAX || !hvMakeArray(destination, c.from, static_cast<uint16_t>(count)))
        return ZE_OUTOFMEMORY;
    for (uint32_t e = 0; e < elements; ++e) {
        if (c.kind == Kind::ElementWise) {
            uint32_t bits;
            if (!GetBits(source, static_cast<uint16_t>(e), c.to, bits) ||
                !SetBits(destination, static_cast<uint16_t>(e), c.from, bits))
                return ZE_FAIL;
            continue;
        }
        if (c.kind == Kind::Strings) {
            const char* text = nullptr;
            if (!hvGetElemStr(source, static_cast<uint16_t>(e), &text) || text == nullptr)
                return ZE_FAIL;
            std::string s(text);
            const size_t step = UnitBytes(c.from);
            // Text longer than group units' worth of bytes is cut, and shorter text is padded with
            // zeros.
            for (uint32_t k = 0; k < group; ++k)
                if (!SetUnit(destination, static_cast<uint16_t>(e * group + k), c.from,
                             CharsToUnit(s, k * step, c.from, c.mode)))
                    return ZE_FAIL;
            continue;
        }
        uint32_t bits;
        if (!GetBits(source, static_cast<uint16_t>(e), c.to, bits))
            return ZE_FAIL;
        const uint32_t unitBits = UnitBytes(c.from) * 8;
        // Each unit takes only its own slice of the element's bits, chosen by the same
        // significance as the read.
        const uint32_t mask = unitBits == 16 ? 0xFFFFu : 0xFFu;
        for (uint32_t k = 0; k < group; ++k) {
            uint32_t significance = c.mode == 1 ? k : group - 1 - k;
            if (!SetUnit(destination, static_cast<uint16_t>(e * group + k), c.from,
                         (bits >> (significance * unitBits)) & mask))
                return ZE_FAIL;
        }
    }
    return ZS_OK;
}
