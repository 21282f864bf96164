// GetValue: received bytes into host values.
#include "types/byte_order.h"
#include "types/data_type_casts.h"
#include "types/element_access.h"
#include "types/element_codec.h"
#include "types/host_time.h"
#include "types/type_lookup.h"
#include "types/type_table.h"
#include "zolan/status.h"

namespace DriverDataTypes {
namespace {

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
    return DriverDataTypes::InternalError(reports_, status);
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
    return GetHeldValue(request, data, value, reserved, startOffset);
}

int32_t CModbusDataTypeCasts::GetHeldValue(const ModbusRequest& request, const DataBuffer& data, HVALUE value,
                                           uint32_t reserved, uint32_t startOffset) const
{
    const uint8_t code = request.typeResolved ? request.typeCode : TypeCodeFromName(request.typeName);
    if (code == kUserType)
        return DecodeStruct(request, data, value, reserved, startOffset);
    return DecodeElements(request, code, data, startOffset, value, 0, request.count);
}

namespace {

// Registers read as word or int16 without a bit mask, all of them received: each element is
// its two bytes (swapped with Swap Bytes) stored straight away, which is what the element
// table's row does for them. False for every other case, which goes through the table; also
// when the value refuses a store, and the table's walk then stores the same elements again
// and fails at the same one.
bool DecodeWords(const ModbusRequest& request, uint8_t code, const DataBuffer& data, size_t start, HVALUE value,
                 uint32_t firstIndex, uint32_t count)
{
    if ((code != kWord && code != kInt16) || request.bitNumber != 0 || count == 0 ||
        uint64_t{firstIndex} + count - 1 > 0xFFFFu || start + 2 * size_t{count} > data.Length())
        return false;
    const unsigned low = MaskForWidth(SwapMask(request), 2);
    const unsigned high = low ^ 1u;
    const uint8_t* bytes = data.Data() + start;
    for (uint32_t i = 0; i < count; ++i, bytes += 2) {
        const uint16_t x = static_cast<uint16_t>((bytes[low] << 8) | bytes[high]);
        const uint16_t index = static_cast<uint16_t>(firstIndex + i);
        const bool stored = code == kWord ? hvSetElemU16(value, index, x) != 0
                                          : hvSetElemI16(value, index, static_cast<int16_t>(x)) != 0;
        if (!stored)
            return false;
    }
    return true;
}

} // namespace

int32_t CModbusDataTypeCasts::DecodeElements(const ModbusRequest& request, uint8_t code, const DataBuffer& data,
                                             size_t start, HVALUE value, uint32_t firstIndex, uint32_t count) const
{
    const ElementCodec* codec = FindElementCodec(code);
    if (codec == nullptr || codec->decode == nullptr) {
        reports_.Report(true, TypeErrorClass::kInternal, "CModbusLayer::GetValue error: invalid data type(\"%s\")!",
                        request.typeName.c_str());
        return ZE_UNEXPECTED;
    }
    if (codec->checkSize != nullptr) {
        const int32_t status = codec->checkSize(request, Direction::kDecode, reports_);
        if (status < 0)
            return status;
    }
    if (DecodeWords(request, code, data, start, value, firstIndex, count))
        return ZS_OK;
    const DecodeJob job{request, data, start, ElementStride(*codec, request), SwapMask(request), reports_};
    Element element;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t status = codec->decode(job, i, element);
        if (status < 0)
            return status;
        // A store the value refuses (no such element) fails the conversion rather than
        // passing for success.
        const uint32_t index = firstIndex + i;
        if (!ValidIndex(index) || !StoreElement(value, uint16_t(index), element))
            return InternalError(ZE_UNEXPECTED);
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
