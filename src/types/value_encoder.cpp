// SetData: host values into the bytes of a request.
#include <cstring>

#include "modbus/error_history.h"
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

using ErrorEventServices::kConfiguration;
using ErrorEventServices::kInternal;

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

size_t StrLength(const char* text, size_t limit)
{
    size_t n = 0;
    while (n < limit && text[n] != '\0')
        ++n;
    return n;
}

} // namespace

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
        ReportError(this, true, kInternal, "CModbusLayer::SetData error: invalid Data Type(\"%s\")!\n",
                    request.typeName.c_str());
        return ZE_UNEXPECTED;
    }
    if (code == kString && (request.size < 0 || request.size > kMaxStringSize)) {
        ReportError(this, true, kInternal, "CModbusLayer::SetData error: invalid byDataTypeSize in type string (%d)!\n",
                    request.size);
        return ZE_UNEXPECTED;
    }
    if (code == kBCD && request.size != 2 && request.size != 4) {
        ReportError(this, true, kInternal, "CModbusLayer::SetData error: invalid byDataTypeSize in type BCD (%u)!\n",
                    static_cast<unsigned>(request.size));
        return ZE_UNEXPECTED;
    }

    if (code == kBit) {
        // A single-coil write: only the first element counts.
        if (count > 0) {
            const uint8_t coil[2] = {uint8_t(Element16(value, first, true) != 0 ? 0xFF : 0x00), 0x00};
            out.Append(coil, sizeof coil);
        }
        return ZS_OK;
    }
    if (code == kMultibit) {
        uint8_t packed = 0;
        for (uint32_t k = 0; k < count; ++k) {
            if (Element16(value, first + k, true) != 0)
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
        switch (code) {
        case kChar:
        case kByte:
        case kInt8:
            out.AppendByte(Element8(value, i));
            break;
        case kInt16:
        case kWord:
            AppendOrdered(out, 2, ApplyBitMask(Element16(value, i, code == kInt16), bitNumber, 16), mask & 1u);
            break;
        case kInt32:
        case kDWord:
            AppendOrdered(out, 4, ApplyBitMask(Element32(value, i, code == kInt32), bitNumber, 32), mask & 3u);
            break;
        case kFloat: {
            // The bit mask is for integer types; a float keeps its pattern.
            const float x = ElementR32(value, i);
            uint32_t pattern;
            std::memcpy(&pattern, &x, sizeof pattern);
            AppendOrdered(out, 4, pattern, mask & 3u);
            break;
        }
        case kFloatGE: {
            const float x = ElementR32(value, i);
            uint32_t pattern = 0;
            if (!EncodeFloatGE(x, pattern)) {
                ReportError(this, true, kConfiguration, "ERROR: value %g cannot be written as float_GE!", double(x));
                return ZE_INVALIDARG;
            }
            AppendOrdered(out, 4, pattern, mask & 3u);
            break;
        }
        case kDouble: {
            const double x = ElementR64(value, i);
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
            if (ValidIndex(i) && hvGetElemStr(value, uint16_t(i), &text) && text != nullptr)
                std::memcpy(field, text, StrLength(text, size));
            SwapGroups(field, size, mask);
            out.Append(field, size);
            if (size % 2 != 0)
                out.AppendByte(0); // requests fill whole registers
            break;
        }
        case kBCD: {
            const size_t size = size_t(request.size);
            const int32_t number = size == 2 ? int16_t(Element16(value, i, true)) : int32_t(Element32(value, i, true));
            uint64_t pattern = 0;
            int length = 0;
            if (!BcdEncode(number, request.size, pattern, length)) {
                ReportError(this, true, kInternal,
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
                ReportError(this, true, kConfiguration, "ERROR: invalid Gen Time format!");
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
                ReportError(this, true, kConfiguration, "ERROR: value written is not a date/time type!");
                return ZE_INVALIDARG;
            }
            HVTIME time{};
            HVCALENDAR calendar{};
            if (!ElementTime(value, i, time) || !hvTimeToX(&time, &calendar))
                return InternalError(ZE_UNEXPECTED);
            const uint16_t year = calendar.year;
            if (year < 2000 || year > 2099) {
                ReportError(this, true, kConfiguration, "ERROR: data type out of range (1/1/2000 - 12/31/2099)!");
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
            const double seconds = ElementTime(value, i, time) ? HostTimeToSeconds(time) : 0.0;
            uint64_t pattern;
            std::memcpy(&pattern, &seconds, sizeof pattern);
            AppendOrdered(out, 8, pattern, mask);
            break;
        }
        case kUTC32: {
            HVTIME time{};
            AppendOrdered(out, 4, ElementTime(value, i, time) ? time.seconds : 0u, mask & 3u);
            break;
        }
        default:
            return ZE_UNEXPECTED;
        }
    }
    return ZS_OK;
}

} // namespace DriverDataTypes
