/*
 * Maps the element numbers of a structure tag to field positions and register offsets, and counts
 * the registers of one request. StructStartPosition picks the field a request begins at.
 * StructStartRegister adds that field's register offset to the whole structures before it, each
 * totalRegisters long. StructRegisterCount rounds reads up to whole structures and walks the
 * fields one by one for writes. All three give 0 for a type without data fields.
 */
#include "types/struct_layout.h"

#include "types/function_codes.h"

namespace DriverDataTypes {
namespace {

// The position among all fields of data field j (j < k).
size_t DataFieldPosition(const UserType& type, uint32_t j)
{
    // Timestamp fields are skipped and each data field counts j down. Example: with fields
    // [timestamp, a, b] and j = 1, the walk skips position 0, counts a at position 1 and returns 2
    // for b.
    for (size_t position = 0; position < type.fields.size(); ++position) {
        if (type.IsTimestamp(position))
            continue;
        if (j == 0)
            return position;
        --j;
    }
    return 0;
}

bool IsReadRequest(const ModbusRequest& request)
{
    return request.function != 0 && IsValidReadFunction(request.function);
}

} // namespace

size_t StructStartPosition(const UserType& type, uint32_t firstElement)
{
    const uint32_t k = type.DataFieldCount();
    if (k == 0 || firstElement % k == 0)
        return 0;
    return DataFieldPosition(type, firstElement % k);
}

uint32_t StructStartRegister(const UserType& type, uint32_t firstElement)
{
    const uint32_t k = type.DataFieldCount();
    if (k == 0)
        return 0;
    const size_t position = StructStartPosition(type, firstElement);
    const uint32_t offset = position < type.registerOffsets.size() ? uint32_t(type.registerOffsets[position]) : 0;
    // Example: fields UTC32 timestamp, int16 and float give totalRegisters 5 and offsets 0, 2 and
    // 3. For firstElement 5 and k = 2 this is structure 2, position 2, so 2 * 5 + 3 = 13.
    const uint64_t registers = uint64_t(firstElement / k) * uint64_t(type.totalRegisters) + offset;
    return registers > UINT32_MAX ? UINT32_MAX : uint32_t(registers);
}

uint32_t StructRegisterCount(const UserType& type, const ModbusRequest& request)
{
    const uint32_t k = type.DataFieldCount();
    if (k == 0 || request.count == 0)
        return 0;
    if (IsReadRequest(request)) {
        // Example: count 3 with k = 2 gives 2 structures. With totalSize 10 that makes 10
        // registers, whatever firstElement is.
        const uint64_t structures = (request.count + k - 1) / k;
        const uint64_t registers = structures * uint64_t(type.totalSize) / 2;
        return registers > UINT32_MAX ? UINT32_MAX : uint32_t(registers);
    }
    // Walks the fields as the encoder does, one element per data field.
    uint32_t registers = 0;
    size_t position = StructStartPosition(type, request.firstElement);
    // The loop ends because k > 0 means each pass over the fields meets a data field. Timestamp
    // fields add registers without counting as elements.
    for (uint32_t elements = 0; elements < request.count;) {
        registers += uint32_t(type.FieldSize(position)) / 2;
        if (!type.IsTimestamp(position))
            ++elements;
        position = (position + 1) % type.fields.size();
    }
    return registers;
}

} // namespace DriverDataTypes
