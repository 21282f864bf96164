// SetData: host values into the bytes of a request.
#include <algorithm>
#include <cstring>
#include <string>

#include "types/bcd.h"
#include "types/bit_mask.h"
#include "types/byte_order.h"
#include "types/data_type_casts.h"
#include "types/element_access.h"
#include "types/float_formats.h"
#include "types/host_time.h"
#include "types/type_table.h"
#include "zolan/status.h"

namespace DriverDataTypes {
namespace {

bool IsEncodable(uint8_t code)
{
    switch (code) {
    case kGEEvents:
    case kSPEvents:
    case kUserType:
        return false;
    default:
        return code <= kUTC32;
    }
}

// A coil from an element: on for any nonzero integer, false when the element is not one.
bool ElementIsOn(HVALUE value, uint32_t i, bool& on)
{
    int32_t s = 0;
    uint32_t u = 0;
    if (ElementAs(value, i, s))
        on = s != 0;
    else if (ElementAs(value, i, u))
        on = u != 0;
    else
        return false;
    return true;
}

size_t StrLength(const char* text, size_t limit)
{
    size_t n = 0;
    while (n < limit && text[n] != '\0')
        ++n;
    return n;
}

} // namespace

int32_t CModbusDataTypeCasts::RefuseElement(const ModbusRequest& request, HVALUE value, uint32_t i) const
{
    std::string text;
    if (ElementText(value, i, text))
        reports_.Report(
            true, TypeErrorClass::kConfiguration,
            "ERROR: value '%s' of element %u cannot be written as %s (not a number, or outside the type's range)!",
            text.c_str(), i, request.typeName.c_str());
    else
        reports_.Report(
            true, TypeErrorClass::kConfiguration,
            "ERROR: element %u of the value written is empty or not a single value, it cannot be written as "
            "%s!",
            i, request.typeName.c_str());
    return ZE_INVALIDARG;
}

int32_t CModbusDataTypeCasts::SetData(const ModbusRequest& request, HVALUE value, DataBuffer& data,
                                      uint16_t first) const
{
    if (!hvAddRef(value))
        return InternalError(ZE_POINTER);
    int32_t status;
    const uint8_t code = TypeCodeFromName(request.typeName);
    if (code == kUserType)
        status = first == 0 ? EncodeStruct(request, value, data) : ZE_UNEXPECTED;
    else
        status = EncodeElements(request, code, value, first, request.count, data);
    hvRelease(value);
    return status;
}

int32_t CModbusDataTypeCasts::EncodeElements(const ModbusRequest& request, uint8_t code, HVALUE value, uint32_t first,
                                             uint32_t count, DataBuffer& out) const
{
    const unsigned mask = SwapMask(request);
    const uint16_t bitNumber = request.bitNumber;

    if (!IsEncodable(code)) {
        reports_.Report(true, TypeErrorClass::kInternal, "CModbusLayer::SetData error: invalid Data Type(\"%s\")!\n",
                        request.typeName.c_str());
        return ZE_UNEXPECTED;
    }
    if (code == kString && (request.size < 0 || request.size > kMaxStringSize)) {
        reports_.Report(true, TypeErrorClass::kInternal,
                        "CModbusLayer::SetData error: invalid byDataTypeSize in type string (%d)!\n", request.size);
        return ZE_UNEXPECTED;
    }
    if (code == kBCD && request.size != 2 && request.size != 4) {
        reports_.Report(true, TypeErrorClass::kInternal,
                        "CModbusLayer::SetData error: invalid byDataTypeSize in type BCD (%u)!\n",
                        static_cast<unsigned>(request.size));
        return ZE_UNEXPECTED;
    }

    // Every element to be written must be there: a value with fewer elements than the
    // request carries is refused rather than filled up with zeros. A single-coil write takes
    // the first element only; a GenTime value holding one time writes it for every element.
    const uint32_t available = hvGetCount(value);
    const uint32_t needed = code == kBit ? std::min(count, 1u) : count;
    const bool oneTimeForAll = code == kGenTime && available == 1;
    if (!oneTimeForAll && needed > 0 && uint64_t{first} + needed > available) {
        reports_.Report(true, TypeErrorClass::kConfiguration,
                        "ERROR: the value written has %u elements, element %u is missing (%u written from element %u)!",
                        available, std::max(first, available), needed, first);
        return ZE_INVALIDARG;
    }

    if (code == kBit) {
        // A single-coil write: only the first element counts.
        if (count > 0) {
            bool on = false;
            if (!ElementIsOn(value, first, on))
                return RefuseElement(request, value, first);
            const uint8_t coil[2] = {uint8_t(on ? 0xFF : 0x00), 0x00};
            out.Append(coil, sizeof coil);
        }
        return ZS_OK;
    }
    if (code == kMultibit) {
        uint8_t packed = 0;
        for (uint32_t k = 0; k < count; ++k) {
            bool on = false;
            if (!ElementIsOn(value, first + k, on))
                return RefuseElement(request, value, first + k);
            if (on)
                packed = uint8_t(packed | (1u << (k % 8)));
            if (k % 8 == 7 || k + 1 == count) {
                out.AppendByte(packed);
                packed = 0;
            }
        }
        return ZS_OK;
    }

    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t i = first + k;
        // Each integer type takes the numbers of its own range, char either signedness of a
        // byte (its decoding gives the signed form).
        switch (code) {
        case kChar: {
            int8_t s = 0;
            uint8_t u = 0;
            if (ElementAs(value, i, u))
                out.AppendByte(u);
            else if (ElementAs(value, i, s))
                out.AppendByte(static_cast<uint8_t>(s));
            else
                return RefuseElement(request, value, i);
            break;
        }
        case kByte: {
            uint8_t x = 0;
            if (!ElementAs(value, i, x))
                return RefuseElement(request, value, i);
            out.AppendByte(x);
            break;
        }
        case kInt8: {
            int8_t x = 0;
            if (!ElementAs(value, i, x))
                return RefuseElement(request, value, i);
            out.AppendByte(static_cast<uint8_t>(x));
            break;
        }
        case kInt16:
        case kWord: {
            int16_t s = 0;
            uint16_t u = 0;
            if (code == kInt16 ? !ElementAs(value, i, s) : !ElementAs(value, i, u))
                return RefuseElement(request, value, i);
            const uint16_t pattern = code == kInt16 ? static_cast<uint16_t>(s) : u;
            AppendOrdered(out, 2, ApplyBitMask(pattern, bitNumber, 16), mask & 1u);
            break;
        }
        case kInt32:
        case kDWord: {
            int32_t s = 0;
            uint32_t u = 0;
            if (code == kInt32 ? !ElementAs(value, i, s) : !ElementAs(value, i, u))
                return RefuseElement(request, value, i);
            const uint32_t pattern = code == kInt32 ? static_cast<uint32_t>(s) : u;
            AppendOrdered(out, 4, ApplyBitMask(pattern, bitNumber, 32), mask & 3u);
            break;
        }
        case kFloat: {
            // The bit mask is for integer types; a float keeps its pattern. NaN and the
            // infinities are floats and are written as they are.
            float x = 0.0f;
            if (!ElementAs(value, i, x))
                return RefuseElement(request, value, i);
            uint32_t pattern;
            std::memcpy(&pattern, &x, sizeof pattern);
            AppendOrdered(out, 4, pattern, mask & 3u);
            break;
        }
        case kFloatGE: {
            float x = 0.0f;
            if (!ElementAs(value, i, x))
                return RefuseElement(request, value, i);
            uint32_t pattern = 0;
            if (!EncodeFloatGE(x, pattern)) {
                reports_.Report(true, TypeErrorClass::kConfiguration, "ERROR: value %g cannot be written as float_GE!",
                                double(x));
                return ZE_INVALIDARG;
            }
            AppendOrdered(out, 4, pattern, mask & 3u);
            break;
        }
        case kDouble: {
            double x = 0.0;
            if (!ElementAs(value, i, x))
                return RefuseElement(request, value, i);
            uint64_t pattern;
            std::memcpy(&pattern, &x, sizeof pattern);
            AppendOrdered(out, 8, pattern, mask);
            break;
        }
        case kString: {
            // Fields have at most 254 bytes, so the text is cut at the field's end.
            uint8_t field[kStringBufferSize] = {};
            const size_t size = size_t(request.size);
            const char* text = nullptr;
            if (!ValidIndex(i) || !hvGetElemStr(value, uint16_t(i), &text) || text == nullptr)
                return RefuseElement(request, value, i);
            std::memcpy(field, text, StrLength(text, size));
            SwapGroups(field, size, mask);
            out.Append(field, size);
            if (size % 2 != 0)
                out.AppendByte(0); // requests fill whole registers
            break;
        }
        case kBCD: {
            const size_t size = size_t(request.size);
            int32_t number = 0;
            if (!ElementAs(value, i, number))
                return RefuseElement(request, value, i);
            uint64_t pattern = 0;
            int length = 0;
            if (!BcdEncode(number, request.size, pattern, length)) {
                reports_.Report(true, TypeErrorClass::kInternal,
                                size == 2 ? "HexWord error: invalid size(%d)!" : "HexDWord error: invalid size(%d)!",
                                length);
                return ZE_UNEXPECTED;
            }
            AppendOrdered(out, size, ApplyBitMask(pattern, bitNumber, unsigned(8 * size)), MaskForWidth(mask, size));
            break;
        }
        case kGenTime: {
            // Each element writes its own time; a value holding one time writes it for
            // every element.
            const uint32_t source = hvGetCount(value) == 1 ? 0 : i;
            HVTIME time{};
            HVCALENDAR calendar{};
            if (!ElementTime(value, source, time) || !hvTimeToX(&time, &calendar)) {
                reports_.Report(true, TypeErrorClass::kConfiguration, "ERROR: invalid Gen Time format!");
                return ZE_FAIL;
            }
            uint8_t bytes[8];
            CalendarToGenTime(calendar, bytes);
            SwapGroups(bytes, 8, mask & 1u);
            out.Append(bytes, sizeof bytes);
            break;
        }
        case kSpTime: {
            if (!ElementIsTime(value, i)) {
                reports_.Report(true, TypeErrorClass::kConfiguration, "ERROR: value written is not a date/time type!");
                return ZE_INVALIDARG;
            }
            HVTIME time{};
            HVCALENDAR calendar{};
            if (!ElementTime(value, i, time) || !hvTimeToX(&time, &calendar))
                return InternalError(ZE_UNEXPECTED);
            const uint16_t year = calendar.year;
            if (year < 2000 || year > 2099) {
                reports_.Report(true, TypeErrorClass::kConfiguration,
                                "ERROR: data type out of range (1/1/2000 - 12/31/2099)!");
                return ZE_INVALIDARG;
            }
            uint8_t bytes[8];
            CalendarToSpTime(calendar, bytes);
            SwapGroups(bytes, 8, mask);
            out.Append(bytes, sizeof bytes);
            break;
        }
        case kUTC64d: {
            HVTIME time{};
            if (!ElementTime(value, i, time))
                return RefuseElement(request, value, i);
            const double seconds = HostTimeToSeconds(time);
            uint64_t pattern;
            std::memcpy(&pattern, &seconds, sizeof pattern);
            AppendOrdered(out, 8, pattern, mask);
            break;
        }
        case kUTC32: {
            HVTIME time{};
            if (!ElementTime(value, i, time))
                return RefuseElement(request, value, i);
            AppendOrdered(out, 4, time.seconds, mask & 3u);
            break;
        }
        default:
            return ZE_UNEXPECTED;
        }
    }
    return ZS_OK;
}

} // namespace DriverDataTypes
