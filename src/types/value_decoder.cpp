// GetValue: received bytes into host values.
#include <cstring>

#include "config/value_ref.h"
#include "types/bcd.h"
#include "types/bit_mask.h"
#include "types/byte_order.h"
#include "types/data_type_casts.h"
#include "types/element_access.h"
#include "types/float_formats.h"
#include "types/host_time.h"
#include "types/type_lookup.h"
#include "types/type_table.h"
#include "zolan/status.h"

namespace DriverDataTypes {
namespace {

bool IsDecodable(uint8_t code)
{
    switch (code) {
    case kGEEvents:
    case kMultibit:
    case kSPEvents:
    case kUserType:
        return false;
    default:
        return code <= kUTC32;
    }
}

// The distance between elements whose size is the operation's Size.
size_t SizeStride(const ModbusRequest& request) { return request.size > 0 ? size_t(request.size) : 0; }

// Holds a counted reference to the value for the length of a conversion.
class HeldValue {
public:
    explicit HeldValue(HVALUE value) : value_(hvAddRef(value) ? value : 0) {}
    ~HeldValue()
    {
        if (value_ != 0)
            hvRelease(value_);
    }
    HeldValue(const HeldValue&) = delete;
    HeldValue& operator=(const HeldValue&) = delete;
    bool Valid() const { return value_ != 0; }

private:
    HVALUE value_;
};

} // namespace

int32_t CModbusDataTypeCasts::InternalError(int32_t status) const
{
    reports_.Report(false, TypeErrorClass::kInternal, "Internal Error - please contact the Varnex support!");
    return status;
}

uint8_t CModbusDataTypeCasts::TypeCodeFromName(std::string_view name) const
{
    return DriverDataTypes::TypeCodeFromName(UserTypes(), reports_, name);
}

const char* CModbusDataTypeCasts::TypeNameFromCode(uint32_t code) const
{
    return DriverDataTypes::TypeNameFromCode(code);
}

int32_t CModbusDataTypeCasts::TypeSizeFromName(std::string_view name) const
{
    return DriverDataTypes::TypeSizeFromName(UserTypes(), reports_, name);
}

int32_t CModbusDataTypeCasts::GetValue(const ModbusRequest& request, const DataBuffer& data, HVALUE value,
                                       uint32_t reserved, uint32_t startOffset) const
{
    HeldValue held(value);
    if (!held.Valid())
        return InternalError(ZE_POINTER);
    const uint8_t code = TypeCodeFromName(request.typeName);
    if (code == kUserType)
        return DecodeStruct(request, data, value, reserved, startOffset);
    return DecodeElements(request, code, data, startOffset, value, 0, request.count);
}

int32_t CModbusDataTypeCasts::DecodeElements(const ModbusRequest& request, uint8_t code, const DataBuffer& data,
                                             size_t start, HVALUE value, uint32_t firstIndex, uint32_t count) const
{
    const unsigned mask = SwapMask(request);
    const uint16_t bitNumber = request.bitNumber;
    // Checks that the element index exists before each store; a refused store fails the
    // conversion rather than passing for success.
    const auto stored = [this](uint32_t index, auto store) -> int32_t {
        if (!ValidIndex(index) || !store(uint16_t(index)))
            return InternalError(ZE_UNEXPECTED);
        return ZS_OK;
    };

    if (!IsDecodable(code)) {
        reports_.Report(true, TypeErrorClass::kInternal, "CModbusLayer::GetValue error: invalid data type(\"%s\")!",
                        request.typeName.c_str());
        return ZE_UNEXPECTED;
    }
    if (code == kString && (request.size < 0 || request.size > kMaxStringSize)) {
        reports_.Report(true, TypeErrorClass::kInternal,
                        "CModbusLayer::GetValue error: invalid data type size for string (%d)!", request.size);
        return ZE_UNEXPECTED;
    }
    if (code == kBCD && request.size != 2 && request.size != 4) {
        reports_.Report(true, TypeErrorClass::kInternal,
                        "CModbusLayer::GetValue error: invalid data type size for BCD (%u)!",
                        static_cast<unsigned>(request.size));
        return ZE_UNEXPECTED;
    }

    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = firstIndex + i;
        int32_t status = ZS_OK;
        switch (code) {
        case kBit: {
            const double bit = (data.At(start + i / 8) >> (i % 8)) & 1u ? 1.0 : 0.0;
            status = stored(index, [&](uint16_t n) { return hvSetElemR64(value, n, bit); });
            break;
        }
        case kChar:
        case kInt8: {
            const int8_t x = static_cast<int8_t>(data.At(start + i));
            status = stored(index, [&](uint16_t n) { return hvSetElemI8(value, n, x); });
            break;
        }
        case kByte: {
            const uint8_t x = data.At(start + i);
            status = stored(index, [&](uint16_t n) { return hvSetElemU8(value, n, x); });
            break;
        }
        case kInt16:
        case kWord: {
            const uint64_t pattern =
                ApplyBitMask(ReadOrdered(data, start + 2 * size_t(i), 2, mask & 1u), bitNumber, 16);
            if (code == kInt16)
                status = stored(index, [&](uint16_t n) {
                    return hvSetElemI16(value, n, static_cast<int16_t>(static_cast<uint16_t>(pattern)));
                });
            else
                status = stored(index, [&](uint16_t n) { return hvSetElemU16(value, n, uint16_t(pattern)); });
            break;
        }
        case kInt32:
        case kDWord: {
            const uint64_t pattern =
                ApplyBitMask(ReadOrdered(data, start + 4 * size_t(i), 4, mask & 3u), bitNumber, 32);
            if (code == kInt32)
                status = stored(index, [&](uint16_t n) {
                    return hvSetElemI32(value, n, static_cast<int32_t>(static_cast<uint32_t>(pattern)));
                });
            else
                status = stored(index, [&](uint16_t n) { return hvSetElemU32(value, n, uint32_t(pattern)); });
            break;
        }
        case kFloat: {
            // The bit mask is for integer types; a float keeps its pattern.
            uint32_t pattern = uint32_t(ReadOrdered(data, start + 4 * size_t(i), 4, mask & 3u));
            switch (ClassifyFloatPattern(pattern)) {
            case FloatPattern::kDenormal:
                reports_.Log("Warning: denormalized float number! Returning zero.");
                pattern = 0;
                break;
            case FloatPattern::kNaN:
                reports_.Report(true, TypeErrorClass::kProtocol, "ERROR: received NaN (not a number) float value!");
                return ZE_FAIL;
            case FloatPattern::kInfinity:
                reports_.Report(true, TypeErrorClass::kProtocol, "ERROR: received INF float number!");
                return ZE_FAIL;
            case FloatPattern::kOrdinary:
                break;
            }
            float x;
            std::memcpy(&x, &pattern, sizeof x);
            status = stored(index, [&](uint16_t n) { return hvSetElemR32(value, n, x); });
            break;
        }
        case kFloatGE: {
            const uint64_t pattern =
                ApplyBitMask(ReadOrdered(data, start + 4 * size_t(i), 4, mask & 3u), bitNumber, 32);
            const double x = DecodeFloatGE(uint32_t(pattern));
            status = stored(index, [&](uint16_t n) { return hvSetElemR64(value, n, x); });
            break;
        }
        case kDouble: {
            const uint64_t pattern = ReadOrdered(data, start + 8 * size_t(i), 8, mask);
            double x;
            std::memcpy(&x, &pattern, sizeof x);
            status = stored(index, [&](uint16_t n) { return hvSetElemR64(value, n, x); });
            break;
        }
        case kString: {
            char text[kStringBufferSize];
            const size_t size = size_t(request.size);
            const size_t offset = start + i * size;
            for (size_t j = 0; j < size; ++j)
                text[j] = static_cast<char>(data.At(offset + j));
            SwapGroups(reinterpret_cast<uint8_t*>(text), size, mask);
            text[size] = '\0';
            status = stored(index, [&](uint16_t n) { return hvSetElemStr(value, n, text); });
            break;
        }
        case kBCD: {
            const size_t size = size_t(request.size);
            const uint64_t pattern = ApplyBitMask(ReadOrdered(data, start + i * size, size, MaskForWidth(mask, size)),
                                                  bitNumber, unsigned(8 * size));
            const uint32_t x = BcdDecode(pattern, request.size);
            if (size == 2)
                status = stored(index, [&](uint16_t n) { return hvSetElemU16(value, n, uint16_t(x)); });
            else
                status = stored(index, [&](uint16_t n) { return hvSetElemU32(value, n, x); });
            break;
        }
        case kGenTime: {
            const size_t offset = start + i * SizeStride(request);
            if (offset > data.Length() || data.Length() - offset < 8)
                return InternalError(ZE_UNEXPECTED);
            uint8_t bytes[8];
            for (size_t j = 0; j < 8; ++j)
                bytes[j] = data.At(offset + (j ^ (mask & 1u)));
            const HVCALENDAR calendar = GenTimeToCalendar(bytes);
            HVTIME time{};
            if (!hvXToTime(&calendar, &time)) {
                reports_.Report(true, TypeErrorClass::kProtocol, "ERROR: invalid GenTime value received (%s)!",
                                FormatCalendar(calendar).text);
                return ZE_FAIL;
            }
            status = stored(index, [&](uint16_t n) { return hvSetElemTime(value, n, time); });
            break;
        }
        case kSpTime: {
            const size_t offset = start + i * SizeStride(request);
            uint8_t bytes[8];
            for (size_t j = 0; j < 8; ++j)
                bytes[j] = data.At(offset + j);
            SwapGroups(bytes, 8, mask);
            const HVCALENDAR calendar = SpTimeToCalendar(bytes);
            HVTIME time{};
            if (!hvXToTime(&calendar, &time)) {
                reports_.Log("%s: %s", "ERROR - invalid Sepam time received", FormatCalendar(calendar).text);
                return ZE_FAIL;
            }
            status = stored(index, [&](uint16_t n) { return hvSetElemTime(value, n, time); });
            break;
        }
        case kUTC64d: {
            const uint64_t pattern = ReadOrdered(data, start + 8 * size_t(i), 8, mask);
            double seconds;
            std::memcpy(&seconds, &pattern, sizeof seconds);
            HVTIME time{};
            if (!SecondsToHostTime(seconds, time)) {
                reports_.Report(true, TypeErrorClass::kProtocol, "ERROR: invalid UTC64d value received (%g)!", seconds);
                return ZE_FAIL;
            }
            status = stored(index, [&](uint16_t n) { return hvSetElemTime(value, n, time); });
            break;
        }
        case kUTC32: {
            const HVTIME time{uint32_t(ReadOrdered(data, start + 4 * size_t(i), 4, mask & 3u)), 0};
            status = stored(index, [&](uint16_t n) { return hvSetElemTime(value, n, time); });
            break;
        }
        default:
            return ZE_UNEXPECTED;
        }
        if (status < 0)
            return status;
    }
    return ZS_OK;
}

int32_t CModbusDataTypeCasts::SpTimeToSeconds(const DataBuffer& data, size_t offset, unsigned swapMask,
                                              double& seconds) const
{
    uint8_t bytes[8];
    for (size_t j = 0; j < 8; ++j)
        bytes[j] = data.At(offset + j);
    SwapGroups(bytes, 8, swapMask);
    const HVCALENDAR calendar = SpTimeToCalendar(bytes);
    HVTIME time{};
    if (!hvXToTime(&calendar, &time)) {
        reports_.Report(true, TypeErrorClass::kProtocol,
                        "ERROR converting time: invalid Sepam Time received from device (%s)!",
                        FormatCalendar(calendar).text);
        return ZE_FAIL;
    }
    seconds = HostTimeToSeconds(time);
    return ZS_OK;
}

} // namespace DriverDataTypes
