// Where the elements of a structure tag lie. Element e of a structure tag is data field
// (e mod k) of structure e / k, k being the number of fields other than the timestamp
// field. A request over elements from e on covers the fields from the structure's first
// field (when e starts a structure, so that a leading timestamp comes with it) or from the
// element's own field, up to the field of its last element.
#pragma once

#include <cstddef>
#include <cstdint>

#include "types/modbus_request.h"
#include "types/user_type.h"

namespace DriverDataTypes {

// The position among all fields at which a request from the element begins.
size_t StructStartPosition(const UserType& type, uint32_t firstElement);

// The register offset of that position from the start of the structures (N4).
uint32_t StructStartRegister(const UserType& type, uint32_t firstElement);

// The registers of one request of `count` elements from `firstElement`, the structure
// count not included (the host multiplies by it when it is not 0). Reads take whole
// structures, count / k rounded up; writes take the fields from the start position up to
// the last element's field. 0 for a structure without data fields.
uint32_t StructRegisterCount(const UserType& type, const ModbusRequest& request);

} // namespace DriverDataTypes
