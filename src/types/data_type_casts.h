// The conversions between the bytes of Modbus data and host values: GetValue decodes the
// elements of a request from received bytes into a value, SetData encodes the elements of
// a value into the bytes of a request. Both keep no state and may run on several threads
// at once; received bytes are read in place, and reading past them gives zero bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hv.h"
#include "core/data_buffer.h"
#include "types/modbus_request.h"
#include "types/type_services.h"

namespace DriverDataTypes {

struct UserType;

// Bound to the services of the driver (which may be null): user-defined types are those of
// their catalog, failures go to their reporter.
class CModbusDataTypeCasts {
public:
    // The longest string element and the working buffer strings are handled in.
    static constexpr int32_t kMaxStringSize = 254;
    static constexpr size_t kStringBufferSize = 256;

    explicit CModbusDataTypeCasts(ITypeServices* services)
        : catalog_(CatalogOf(services)), reports_(ReporterOf(services))
    {
    }

    // Decodes request.count elements from the data, starting at startOffset, into the value,
    // which the caller has made an array of at least that many elements (a user-defined
    // type makes the value itself). `reserved` goes to the structure decoder unchanged.
    // 0 or a negative status.
    int32_t GetValue(const ModbusRequest& request, const DataBuffer& data, HVALUE value, uint32_t reserved,
                     uint32_t startOffset) const;
    // The same for a caller that holds the value for the length of the call, and knows it to
    // be a valid handle: the value is not counted again.
    int32_t GetHeldValue(const ModbusRequest& request, const DataBuffer& data, HVALUE value, uint32_t reserved,
                         uint32_t startOffset) const;

    // Appends the bytes of the value's elements first .. first + request.count - 1.
    // 0 or a negative status; an element that is missing, empty or cannot be written as the
    // request's type (not a number, out of its range) fails with E_INVALIDARG.
    int32_t SetData(const ModbusRequest& request, HVALUE value, DataBuffer& data, uint16_t first) const;

    uint8_t TypeCodeFromName(std::string_view name) const;
    const char* TypeNameFromCode(uint32_t code) const;
    int32_t TypeSizeFromName(std::string_view name) const;

    // The Sepam time at the offset as a number of seconds, for the SP event reader; the
    // swap mask is that of the request (Swap DWords 4, Swap Words 2, Swap Bytes 1).
    int32_t SpTimeToSeconds(const DataBuffer& data, size_t offset, unsigned swapMask, double& seconds) const;

private:
    // `count` elements of the type code from `start`, stored from element firstIndex on, with
    // the conversions of the code's row in the element table (element_codec.h).
    int32_t DecodeElements(const ModbusRequest& request, uint8_t code, const DataBuffer& data, size_t start,
                           HVALUE value, uint32_t firstIndex, uint32_t count) const;
    // The bytes of `count` elements of the value from element `first` on.
    int32_t EncodeElements(const ModbusRequest& request, uint8_t code, HVALUE value, uint32_t first, uint32_t count,
                           DataBuffer& out) const;

    int32_t DecodeStruct(const ModbusRequest& request, const DataBuffer& data, HVALUE value, uint32_t reserved,
                         size_t start) const;
    int32_t EncodeStruct(const ModbusRequest& request, HVALUE value, DataBuffer& out) const;
    int32_t DecodeTimestampField(const ModbusRequest& field, uint8_t code, const DataBuffer& data, size_t offset,
                                 HVALUE target) const;
    int32_t EncodeTimestampField(const ModbusRequest& field, uint8_t code, HVALUE value, DataBuffer& out) const;

    int32_t InternalError(int32_t status) const;

    const CUserTypes* UserTypes() const { return catalog_ != nullptr ? &catalog_->UserTypes() : nullptr; }

    CTypeCatalog* catalog_; // null without services
    ITypeErrorReporter& reports_;
};

} // namespace DriverDataTypes
