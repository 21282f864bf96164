// Integers of 1, 2 and 4 bytes and BCD. The element's bytes follow the swap options that fit
// its width; the bit mask of the operation replaces an element of 2 bytes or more by one of
// its bits. Each type writes only the numbers of its own range; char takes either signedness
// of a byte (its decoding gives the signed form).
#include <type_traits>

#include "types/bcd.h"
#include "types/bit_mask.h"
#include "types/byte_order.h"
#include "types/element_access.h"
#include "types/element_codecs.h"
#include "zolan/status.h"

namespace DriverDataTypes {
namespace {

// The element of `width` bytes in wire order, with the bit mask applied.
uint64_t ReadMasked(const DecodeJob& job, uint32_t i, size_t width)
{
    return ApplyBitMask(ReadOrdered(job.data, job.Offset(i), width, MaskForWidth(job.mask, width)),
                        job.request.bitNumber, unsigned(8 * width));
}

void AppendMasked(const EncodeJob& job, size_t width, uint64_t pattern, DataBuffer& out)
{
    AppendOrdered(out, width, ApplyBitMask(pattern, job.request.bitNumber, unsigned(8 * width)),
                  MaskForWidth(job.mask, width));
}

// An integer of sizeof(T) bytes (2 or 4) in wire order with the bit mask applied: its
// pattern read as T, or a T of the value written as its pattern.
template <class T> int32_t DecodeMaskedElement(const DecodeJob& job, uint32_t i, Element& out)
{
    out = static_cast<T>(static_cast<std::make_unsigned_t<T>>(ReadMasked(job, i, sizeof(T))));
    return ZS_OK;
}

template <class T> int32_t EncodeMaskedElement(const EncodeJob& job, uint32_t i, DataBuffer& out)
{
    T x = 0;
    if (!ElementAs(job.value, i, x))
        return RefuseElement(job, i);
    AppendMasked(job, sizeof(T), static_cast<std::make_unsigned_t<T>>(x), out);
    return ZS_OK;
}

} // namespace

int32_t DecodeCharElement(const DecodeJob& job, uint32_t i, Element& out)
{
    out = static_cast<int8_t>(job.data.At(job.Offset(i)));
    return ZS_OK;
}

int32_t EncodeCharElement(const EncodeJob& job, uint32_t i, DataBuffer& out)
{
    int8_t s = 0;
    uint8_t u = 0;
    if (ElementAs(job.value, i, u))
        out.AppendByte(u);
    else if (ElementAs(job.value, i, s))
        out.AppendByte(static_cast<uint8_t>(s));
    else
        return RefuseElement(job, i);
    return ZS_OK;
}

int32_t DecodeByteElement(const DecodeJob& job, uint32_t i, Element& out)
{
    out = job.data.At(job.Offset(i));
    return ZS_OK;
}

int32_t EncodeByteElement(const EncodeJob& job, uint32_t i, DataBuffer& out)
{
    uint8_t x = 0;
    if (!ElementAs(job.value, i, x))
        return RefuseElement(job, i);
    out.AppendByte(x);
    return ZS_OK;
}

int32_t DecodeInt8Element(const DecodeJob& job, uint32_t i, Element& out)
{
    out = static_cast<int8_t>(job.data.At(job.Offset(i)));
    return ZS_OK;
}

int32_t EncodeInt8Element(const EncodeJob& job, uint32_t i, DataBuffer& out)
{
    int8_t x = 0;
    if (!ElementAs(job.value, i, x))
        return RefuseElement(job, i);
    out.AppendByte(static_cast<uint8_t>(x));
    return ZS_OK;
}

int32_t DecodeInt16Element(const DecodeJob& job, uint32_t i, Element& out)
{
    return DecodeMaskedElement<int16_t>(job, i, out);
}

int32_t EncodeInt16Element(const EncodeJob& job, uint32_t i, DataBuffer& out)
{
    return EncodeMaskedElement<int16_t>(job, i, out);
}

int32_t DecodeWordElement(const DecodeJob& job, uint32_t i, Element& out)
{
    return DecodeMaskedElement<uint16_t>(job, i, out);
}

int32_t EncodeWordElement(const EncodeJob& job, uint32_t i, DataBuffer& out)
{
    return EncodeMaskedElement<uint16_t>(job, i, out);
}

int32_t DecodeInt32Element(const DecodeJob& job, uint32_t i, Element& out)
{
    return DecodeMaskedElement<int32_t>(job, i, out);
}

int32_t EncodeInt32Element(const EncodeJob& job, uint32_t i, DataBuffer& out)
{
    return EncodeMaskedElement<int32_t>(job, i, out);
}

int32_t DecodeDWordElement(const DecodeJob& job, uint32_t i, Element& out)
{
    return DecodeMaskedElement<uint32_t>(job, i, out);
}

int32_t EncodeDWordElement(const EncodeJob& job, uint32_t i, DataBuffer& out)
{
    return EncodeMaskedElement<uint32_t>(job, i, out);
}

// BCD elements have the operation's Size, 2 or 4 bytes.
int32_t CheckBcdSize(const ModbusRequest& request, Direction direction, ITypeErrorReporter& reports)
{
    if (request.size == 2 || request.size == 4)
        return ZS_OK;
    if (direction == Direction::kDecode)
        reports.Report(true, TypeErrorClass::kInternal,
                       "CModbusLayer::GetValue error: invalid data type size for BCD (%u)!",
                       static_cast<unsigned>(request.size));
    else
        reports.Report(true, TypeErrorClass::kInternal,
                       "CModbusLayer::SetData error: invalid byDataTypeSize in type BCD (%u)!\n",
                       static_cast<unsigned>(request.size));
    return ZE_UNEXPECTED;
}

int32_t DecodeBcdElement(const DecodeJob& job, uint32_t i, Element& out)
{
    const uint32_t x = BcdDecode(ReadMasked(job, i, size_t(job.request.size)), job.request.size);
    if (job.request.size == 2)
        out = uint16_t(x);
    else
        out = x;
    return ZS_OK;
}

int32_t EncodeBcdElement(const EncodeJob& job, uint32_t i, DataBuffer& out)
{
    const size_t size = size_t(job.request.size);
    int32_t number = 0;
    if (!ElementAs(job.value, i, number))
        return RefuseElement(job, i);
    uint64_t pattern = 0;
    int length = 0;
    if (!BcdEncode(number, job.request.size, pattern, length)) {
        job.reports.Report(true, TypeErrorClass::kInternal,
                           size == 2 ? "HexWord error: invalid size(%d)!" : "HexDWord error: invalid size(%d)!",
                           length);
        return ZE_UNEXPECTED;
    }
    AppendMasked(job, size, pattern, out);
    return ZS_OK;
}

} // namespace DriverDataTypes
