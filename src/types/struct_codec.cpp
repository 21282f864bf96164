// Values of user-defined structure types: decoded and encoded field by field with the
// conversions of the built-in types.
#include <optional>

#include "config/value_ref.h"
#include "types/data_type_casts.h"
#include "types/host_time.h"
#include "types/struct_layout.h"
#include "types/type_table.h"
#include "types/user_type.h"
#include "zolan/status.h"

namespace DriverDataTypes {
namespace {

// A new array of `count` values, or nothing.
bool NewArrayOfValues(uint16_t count, std::optional<ValueRef>& holder)
{
    holder.reset();
    holder.emplace(hvCreate());
    return *holder && hvMakeArray(holder->Get(), HV_HVAL, count);
}

// The per-field request: the request's options, one element of the field's type.
void SelectField(const UserType& type, size_t position, ModbusRequest& field)
{
    field.typeName = TypeNameFromCode(type.fields[position].typeCode);
    field.typeResolved = false;
    field.size = type.FieldSize(position);
}

} // namespace

int32_t CModbusDataTypeCasts::DecodeStruct(const ModbusRequest& request, const DataBuffer& data, HVALUE value,
                                           uint32_t /*reserved*/, size_t start) const
{
    UserType type;
    const CUserTypes* userTypes = UserTypes();
    if (userTypes == nullptr || userTypes->Lookup(request.typeName, type) < 0) {
        reports_.Report(true, TypeErrorClass::kInternal, "ERROR: type \"%s\" not found!", request.typeName.c_str());
        return ZE_UNEXPECTED;
    }
    const size_t fieldCount = type.fields.size();
    // Without data fields no step would store an element.
    if (fieldCount == 0 || type.totalSize == 0 || type.DataFieldCount() == 0 || data.Empty())
        return InternalError(ZE_UNEXPECTED);

    const uint16_t count = request.count;
    const uint16_t structures = request.structCount;
    // A list of structures is cut at structure boundaries. From an element inside a
    // structure the data begins at that element's field, so the list would hold one more,
    // misaligned part; such a request is refused.
    if (structures > 0 && request.firstElement % type.DataFieldCount() != 0) {
        reports_.Report(true, TypeErrorClass::kConfiguration,
                        "ERROR: a structure count needs a first element at the start of a structure (element %u, %u "
                        "elements per structure)!",
                        unsigned(request.firstElement), unsigned(type.DataFieldCount()));
        return ZE_INVALIDARG;
    }
    std::optional<ValueRef> structure;
    HVALUE current = value;
    if (structures == 0) {
        if (!hvMakeArray(value, HV_HVAL, count))
            return InternalError(ZE_UNEXPECTED);
    } else {
        if (!hvMakeArray(value, HV_LIST, 0) || !NewArrayOfValues(count, structure))
            return InternalError(ZE_UNEXPECTED);
        current = structure->Get();
    }

    // Without a structure count the walk ends after `count` elements, the timestamp fields
    // it passes not counted; with one it covers that many structures.
    ModbusRequest field = request;
    field.count = 1;
    size_t offset = start;
    size_t position = StructStartPosition(type, request.firstElement);
    uint32_t element = 0;
    const uint64_t steps = structures == 0 ? UINT64_MAX : uint64_t(structures) * fieldCount;
    for (uint64_t step = 0; step < steps; ++step) {
        if (structures == 0 && element >= count)
            break;
        if (structures > 0 && step > 0 && position == 0) {
            if (!hvListAppend(value, current) || !NewArrayOfValues(count, structure))
                return InternalError(ZE_UNEXPECTED);
            current = structure->Get();
            element = 0;
        }
        SelectField(type, position, field);
        const uint8_t code = type.fields[position].typeCode;
        int32_t status = ZS_OK;
        if (type.IsTimestamp(position)) {
            status = DecodeTimestampField(field, code, data, offset, current);
        } else {
            // A structure value holds `count` elements; fields beyond them are passed over.
            if (element < count)
                status = DecodeElements(field, code, data, offset, current, element, 1);
            ++element;
        }
        if (status < 0) {
            reports_.Log("ERROR interpreting struct \"%s\"", type.name.c_str());
            return status;
        }
        offset += size_t(type.FieldSize(position));
        position = (position + 1) % fieldCount;
    }
    if (structures > 0 && !hvListAppend(value, current))
        return InternalError(ZE_UNEXPECTED);
    return ZS_OK;
}

int32_t CModbusDataTypeCasts::DecodeTimestampField(const ModbusRequest& field, uint8_t code, const DataBuffer& data,
                                                   size_t offset, HVALUE target) const
{
    std::optional<ValueRef> decoded;
    if (!NewArrayOfValues(1, decoded))
        return InternalError(ZE_UNEXPECTED);
    const int32_t status = DecodeElements(field, code, data, offset, decoded->Get(), 0, 1);
    if (status < 0)
        return status;
    ValueRef element(hvGetElemValue(decoded->Get(), 0));
    double seconds = 0.0;
    if (hvGetType(element.Get()) == HV_R64 && hvGetR64(element.Get(), &seconds))
        return hvSetTimestamp(target, seconds) ? ZS_OK : InternalError(ZE_UNEXPECTED);
    HVTIME time{};
    if (!hvGetElemTime(decoded->Get(), 0, &time) || !hvSetTimestampTime(target, &time))
        return InternalError(ZE_UNEXPECTED);
    return ZS_OK;
}

int32_t CModbusDataTypeCasts::EncodeStruct(const ModbusRequest& request, HVALUE value, DataBuffer& out) const
{
    if (request.firstElement != 0 && request.count != 1)
        return ZE_UNEXPECTED;
    UserType type;
    const CUserTypes* userTypes = UserTypes();
    if (userTypes == nullptr || userTypes->Lookup(request.typeName, type) < 0) {
        reports_.Report(true, TypeErrorClass::kInternal, "ERROR: type \"%s\" not found(2)!", request.typeName.c_str());
        return ZE_UNEXPECTED;
    }
    if (type.DataFieldCount() == 0)
        return InternalError(ZE_UNEXPECTED);
    // A read with a structure count gives a list of structures. Its items are arrays, which
    // no element reads as a number, so every field would be written as 0: refuse it.
    if (hvGetType(value) == HV_LIST) {
        reports_.Report(true, TypeErrorClass::kConfiguration,
                        "ERROR: struct \"%s\" cannot be written from a list of structures: give its elements as one "
                        "array!",
                        type.name.c_str());
        return ZE_INVALIDARG;
    }

    // The walk ends after `count` elements; timestamp fields on the way are written from the
    // value's timestamp.
    ModbusRequest field = request;
    field.count = 1;
    size_t position = StructStartPosition(type, request.firstElement);
    for (uint32_t element = 0; element < request.count;) {
        SelectField(type, position, field);
        const uint8_t code = type.fields[position].typeCode;
        int32_t status;
        if (type.IsTimestamp(position)) {
            status = EncodeTimestampField(field, code, value, out);
        } else {
            status = EncodeElements(field, code, value, element, 1, out);
            ++element;
        }
        if (status < 0) {
            reports_.Log("ERROR interpreting struct \"%s\"", type.name.c_str());
            return status;
        }
        position = (position + 1) % type.fields.size();
    }
    return ZS_OK;
}

int32_t CModbusDataTypeCasts::EncodeTimestampField(const ModbusRequest& field, uint8_t code, HVALUE value,
                                                   DataBuffer& out) const
{
    // The timestamp goes in as a TIME, which every timestamp format accepts.
    HVTIME time{0, 0};
    if (!SecondsToHostTime(hvGetTimestamp(value), time))
        time = HVTIME{0, 0};
    ValueRef holder(hvCreate());
    if (!holder || !hvMakeArray(holder.Get(), HV_TIME, 1) || !hvSetElemTime(holder.Get(), 0, time))
        return InternalError(ZE_UNEXPECTED);
    return EncodeElements(field, code, holder.Get(), 0, 1, out);
}

} // namespace DriverDataTypes
