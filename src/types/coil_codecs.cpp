// Coils: read eight to a byte, least significant bit first, as numbers 0 and 1; written as
// one coil (FF 00 or 00 00, bit) or packed eight to a byte (Multibit).
#include <algorithm>

#include "types/element_access.h"
#include "types/element_codecs.h"
#include "zolan/status.h"

namespace DriverDataTypes {
namespace {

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

} // namespace

int32_t DecodeBitElement(const DecodeJob& job, uint32_t i, Element& out)
{
    out = (job.data.At(job.start + i / 8) >> (i % 8)) & 1u ? 1.0 : 0.0;
    return ZS_OK;
}

// A single-coil write: only the first element counts.
int32_t EncodeBitElements(const EncodeJob& job, DataBuffer& out)
{
    const int32_t status = RequireElements(job, std::min(job.count, 1u));
    if (status < 0 || job.count == 0)
        return status;
    bool on = false;
    if (!ElementIsOn(job.value, job.first, on))
        return RefuseElement(job, job.first);
    const uint8_t coil[2] = {uint8_t(on ? 0xFF : 0x00), 0x00};
    out.Append(coil, sizeof coil);
    return ZS_OK;
}

int32_t EncodeMultibitElements(const EncodeJob& job, DataBuffer& out)
{
    const int32_t status = RequireElements(job, job.count);
    if (status < 0)
        return status;
    uint8_t packed = 0;
    for (uint32_t k = 0; k < job.count; ++k) {
        bool on = false;
        if (!ElementIsOn(job.value, job.first + k, on))
            return RefuseElement(job, job.first + k);
        if (on)
            packed = uint8_t(packed | (1u << (k % 8)));
        if (k % 8 == 7 || k + 1 == job.count) {
            out.AppendByte(packed);
            packed = 0;
        }
    }
    return ZS_OK;
}

} // namespace DriverDataTypes
