// The conversions of single elements between Modbus bytes and host values, as a table with
// one row per type code. A row gives the distance between elements in received bytes, the
// check of the operation's Size where the type takes it, the decoding of one element and the
// encoding of the elements of a request. GetValue and SetData find the row of the request's
// type and walk the elements through it. Codes without a row (the event tables, user-defined
// structures) are not converted element by element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>

#include "hv.h"
#include "core/data_buffer.h"
#include "types/data_type_casts.h"
#include "types/modbus_request.h"
#include "types/type_error_reporter.h"
#include "types/type_table.h"

namespace DriverDataTypes {

// A decoded string element with its terminator.
struct TextElement {
    char chars[CModbusDataTypeCasts::kStringBufferSize];
};

// One decoded element, in the host type it is stored as.
using Element = std::variant<int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, float, double, HVTIME, TextElement>;

// The elements of a request being decoded from received bytes.
struct DecodeJob {
    const ModbusRequest& request;
    const DataBuffer& data;
    size_t start;  // the first byte of element 0
    size_t stride; // bytes from one element to the next
    unsigned mask; // the request's swap options (Swap DWords 4, Swap Words 2, Swap Bytes 1)
    ITypeErrorReporter& reports;

    size_t Offset(uint32_t i) const { return start + i * stride; }
};

// The elements first .. first + count - 1 of a value being encoded.
struct EncodeJob {
    const ModbusRequest& request;
    HVALUE value;
    uint32_t first;
    uint32_t count;
    unsigned mask; // as in DecodeJob
    ITypeErrorReporter& reports;
};

enum class Direction { kDecode, kEncode };

// Element i of the job into `out`; 0 or a (reported) failure status.
using DecodeElementFn = int32_t (*)(const DecodeJob& job, uint32_t i, Element& out);
// The bytes of every element of the job appended to `out`; 0 or a (reported) failure status.
using EncodeElementsFn = int32_t (*)(const EncodeJob& job, DataBuffer& out);
// 0 when the request's Size suits the type, else E_UNEXPECTED with the refusal reported.
using CheckSizeFn = int32_t (*)(const ModbusRequest& request, Direction direction, ITypeErrorReporter& reports);

// The element size of a row: a number of bytes, or one of these.
constexpr int32_t kOperationSize = -1; // the operation's Size
constexpr int32_t kPackedBits = 0;     // eight elements to a byte

struct ElementCodec {
    DataType code;
    int32_t size;
    CheckSizeFn checkSize;   // null: any Size
    DecodeElementFn decode;  // null: the type cannot be read
    EncodeElementsFn encode; // null: the type cannot be written
};

// The row of the code, or null.
const ElementCodec* FindElementCodec(uint8_t code);

// The distance between elements of the row in received bytes (0 for packed bits).
inline size_t ElementStride(const ElementCodec& codec, const ModbusRequest& request)
{
    const int32_t size = codec.size == kOperationSize ? request.size : codec.size;
    return size > 0 ? size_t(size) : 0;
}

// What the rows share.

// Stores the element as element n of the value with the value library's setter of its type.
bool StoreElement(HVALUE value, uint16_t n, const Element& element);

// Reports the internal error (not logged) and returns the status.
int32_t InternalError(ITypeErrorReporter& reports, int32_t status);

// Reports that element i of the job's value cannot be written as the request's type;
// E_INVALIDARG.
int32_t RefuseElement(const EncodeJob& job, uint32_t i);

// Every element to be written must be there: a value with fewer than `needed` elements from
// the job's first on is refused (E_INVALIDARG, reported) rather than filled up with zeros.
int32_t RequireElements(const EncodeJob& job, uint32_t needed);

// The elements of the job one by one with encodeOne(job, i, out), once they are all there.
template <int32_t (*encodeOne)(const EncodeJob&, uint32_t, DataBuffer&)>
int32_t EncodeEach(const EncodeJob& job, DataBuffer& out)
{
    int32_t status = RequireElements(job, job.count);
    for (uint32_t k = 0; status >= 0 && k < job.count; ++k)
        status = encodeOne(job, job.first + k, out);
    return status;
}

} // namespace DriverDataTypes
