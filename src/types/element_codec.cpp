/*
 * Holds the table of per-type element conversions and the helpers its rows share. FindElementCodec
 * gives the row of a type code. StoreElement puts a decoded element into the host value with the
 * setter that matches the element's alternative. Before an encoder writes anything,
 * RequireElements checks that the value has every element to be written. RefuseElement reports one
 * element that cannot be converted, and InternalError reports a failure and passes its status on.
 */
#include "types/element_codec.h"

#include <algorithm>
#include <string>

#include "types/element_access.h"
#include "types/element_codecs.h"
#include "zolan/status.h"

namespace DriverDataTypes {
namespace {

// {code, bytes per element in received data, check of the operation's Size, decode, encode}.
// Multibit is only written; GE_events, SP_events and user-defined types have no row.
constexpr ElementCodec kCodecs[] = {
    {kBit, kPackedBits, nullptr, DecodeBitElement, EncodeBitElements},
    {kMultibit, kPackedBits, nullptr, nullptr, EncodeMultibitElements},
    {kChar, 1, nullptr, DecodeCharElement, EncodeEach<EncodeCharElement>},
    {kByte, 1, nullptr, DecodeByteElement, EncodeEach<EncodeByteElement>},
    {kInt8, 1, nullptr, DecodeInt8Element, EncodeEach<EncodeInt8Element>},
    {kInt16, 2, nullptr, DecodeInt16Element, EncodeEach<EncodeInt16Element>},
    {kWord, 2, nullptr, DecodeWordElement, EncodeEach<EncodeWordElement>},
    {kInt32, 4, nullptr, DecodeInt32Element, EncodeEach<EncodeInt32Element>},
    {kDWord, 4, nullptr, DecodeDWordElement, EncodeEach<EncodeDWordElement>},
    {kBCD, kOperationSize, CheckBcdSize, DecodeBcdElement, EncodeEach<EncodeBcdElement>},
    {kFloat, 4, nullptr, DecodeFloatElement, EncodeEach<EncodeFloatElement>},
    {kFloatGE, 4, nullptr, DecodeFloatGEElement, EncodeEach<EncodeFloatGEElement>},
    {kDouble, 8, nullptr, DecodeDoubleElement, EncodeEach<EncodeDoubleElement>},
    {kString, kOperationSize, CheckStringSize, DecodeStringElement, EncodeEach<EncodeStringElement>},
    {kGenTime, kOperationSize, nullptr, DecodeGenTimeElement, EncodeGenTimeElements},
    {kSpTime, kOperationSize, nullptr, DecodeSpTimeElement, EncodeEach<EncodeSpTimeElement>},
    {kUTC64d, 8, nullptr, DecodeUTC64dElement, EncodeEach<EncodeUTC64dElement>},
    {kUTC32, 4, nullptr, DecodeUTC32Element, EncodeEach<EncodeUTC32Element>},
};

// The value library's setter for each host type of an element.
struct ElementSetter {
    // The value that receives decoded elements.
    HVALUE value;
    // The element index, already narrowed to the library's 16 bits.
    uint16_t n;

    bool operator()(int8_t x) const { return hvSetElemI8(value, n, x); }
    bool operator()(uint8_t x) const { return hvSetElemU8(value, n, x); }
    bool operator()(int16_t x) const { return hvSetElemI16(value, n, x); }
    bool operator()(uint16_t x) const { return hvSetElemU16(value, n, x); }
    bool operator()(int32_t x) const { return hvSetElemI32(value, n, x); }
    bool operator()(uint32_t x) const { return hvSetElemU32(value, n, x); }
    bool operator()(float x) const { return hvSetElemR32(value, n, x); }
    bool operator()(double x) const { return hvSetElemR64(value, n, x); }
    bool operator()(const HVTIME& x) const { return hvSetElemTime(value, n, x); }
    // The terminated buffer of the decoded string is passed as it is.
    bool operator()(const TextElement& x) const { return hvSetElemStr(value, n, x.chars); }
};

} // namespace

// A linear scan of the table, where the first row with the code wins. Codes without a row, such as
// the event tables and user-defined types, give null.
const ElementCodec* FindElementCodec(uint8_t code)
{
    for (const ElementCodec& codec : kCodecs)
        if (codec.code == code)
            return &codec;
    return nullptr;
}

bool StoreElement(HVALUE value, uint16_t n, const Element& element)
{
    // std::visit calls the operator() for the alternative the variant holds, so an int16_t element
    // goes to hvSetElemI16. The setter's failure comes back as false.
    return std::visit(ElementSetter{value, n}, element);
}

int32_t InternalError(ITypeErrorReporter& reports, int32_t status)
{
    // The status is returned unchanged, so a caller can return the result of this call directly.
    reports.Report(false, TypeErrorClass::kInternal, "Internal Error - please contact the Varnex support!");
    return status;
}

// When the element has readable text, the message quotes the value; otherwise it says the element
// is empty or not a single value. Either way the result is ZE_INVALIDARG.
int32_t RefuseElement(const EncodeJob& job, uint32_t i)
{
    std::string text;
    if (ElementText(job.value, i, text))
        job.reports.Report(
            true, TypeErrorClass::kConfiguration,
            "ERROR: value '%s' of element %u cannot be written as %s (not a number, or outside the type's range)!",
            text.c_str(), i, job.request.typeName.c_str());
    else
        job.reports.Report(
            true, TypeErrorClass::kConfiguration,
            "ERROR: element %u of the value written is empty or not a single value, it cannot be written as "
            "%s!",
            i, job.request.typeName.c_str());
    return ZE_INVALIDARG;
}

int32_t RequireElements(const EncodeJob& job, uint32_t needed)
{
    const uint32_t available = hvGetCount(job.value);
    // Asking for zero elements always passes. The sum is taken in 64 bits, so a first index near
    // the 32-bit limit cannot wrap past the count. For first 3, needed 5 and 6 available, 3 + 5 =
    // 8 is more than 6, so the value is refused.
    if (needed == 0 || uint64_t{job.first} + needed <= available)
        return ZS_OK;
    job.reports.Report(true, TypeErrorClass::kConfiguration,
                       "ERROR: the value written has %u elements, element %u is missing (%u written from element %u)!",
                       available, std::max(job.first, available), needed, job.first);
    return ZE_INVALIDARG;
}

} // namespace DriverDataTypes
