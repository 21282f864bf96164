// IEEE 754 single and double precision and the device format float_GE. IEEE numbers keep
// their pattern (the bit mask is for integer types); float_GE is read with the bit mask.
#include <cstring>

#include "types/bit_mask.h"
#include "types/byte_order.h"
#include "types/element_access.h"
#include "types/element_codecs.h"
#include "types/float_formats.h"
#include "zolan/status.h"

namespace DriverDataTypes {

int32_t DecodeFloatElement(const DecodeJob& job, uint32_t i, Element& out)
{
    // Only the word and byte swap bits apply to a 4-byte element; the DWord swap bit is kept for
    // 8-byte doubles, which take the whole mask.
    uint32_t pattern = uint32_t(ReadOrdered(job.data, job.Offset(i), 4, job.mask & 3u));
    switch (ClassifyFloatPattern(pattern)) {
    // A denormal is logged and read as 0, whereas NaN and infinity fail the whole decode with
    // ZE_FAIL.
    case FloatPattern::kDenormal:
        job.reports.Log("Warning: denormalized float number! Returning zero.");
        pattern = 0;
        break;
    case FloatPattern::kNaN:
        job.reports.Report(true, TypeErrorClass::kProtocol, "ERROR: received NaN (not a number) float value!");
        return ZE_FAIL;
    case FloatPattern::kInfinity:
        job.reports.Report(true, TypeErrorClass::kProtocol, "ERROR: received INF float number!");
        return ZE_FAIL;
    case FloatPattern::kOrdinary:
        break;
    }
    float x;
    // memcpy reads the 32 bits as a float without changing them.
    std::memcpy(&x, &pattern, sizeof x);
    out = x;
    return ZS_OK;
}

// NaN and the infinities are floats and are written as they are.
int32_t EncodeFloatElement(const EncodeJob& job, uint32_t i, DataBuffer& out)
{
    float x = 0.0f;
    // ElementAs fails beyond the float range, so a double too large for a float is refused here.
    if (!ElementAs(job.value, i, x))
        return RefuseElement(job, i);
    uint32_t pattern;
    std::memcpy(&pattern, &x, sizeof pattern);
    AppendOrdered(out, 4, pattern, job.mask & 3u);
    return ZS_OK;
}

int32_t DecodeFloatGEElement(const DecodeJob& job, uint32_t i, Element& out)
{
    // The pattern goes through ApplyBitMask with the request's bitNumber and a width of 32 before
    // it is decoded.
    const uint64_t pattern =
        ApplyBitMask(ReadOrdered(job.data, job.Offset(i), 4, job.mask & 3u), job.request.bitNumber, 32);
    out = DecodeFloatGE(uint32_t(pattern));
    return ZS_OK;
}

int32_t EncodeFloatGEElement(const EncodeJob& job, uint32_t i, DataBuffer& out)
{
    float x = 0.0f;
    if (!ElementAs(job.value, i, x))
        return RefuseElement(job, i);
    uint32_t pattern = 0;
    // EncodeFloatGE fails for NaN, the infinities and exponents above 127.
    if (!EncodeFloatGE(x, pattern)) {
        job.reports.Report(true, TypeErrorClass::kConfiguration, "ERROR: value %g cannot be written as float_GE!",
                           double(x));
        return ZE_INVALIDARG;
    }
    AppendOrdered(out, 4, pattern, job.mask & 3u);
    return ZS_OK;
}

int32_t DecodeDoubleElement(const DecodeJob& job, uint32_t i, Element& out)
{
    // All three swap bits apply, including the DWord swap that reorders the two halves of the 8
    // bytes.
    const uint64_t pattern = ReadOrdered(job.data, job.Offset(i), 8, job.mask);
    double x;
    std::memcpy(&x, &pattern, sizeof x);
    out = x;
    return ZS_OK;
}

int32_t EncodeDoubleElement(const EncodeJob& job, uint32_t i, DataBuffer& out)
{
    double x = 0.0;
    if (!ElementAs(job.value, i, x))
        return RefuseElement(job, i);
    uint64_t pattern;
    std::memcpy(&pattern, &x, sizeof pattern);
    AppendOrdered(out, 8, pattern, job.mask);
    return ZS_OK;
}

} // namespace DriverDataTypes
