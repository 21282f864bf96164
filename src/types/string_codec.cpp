// Strings: fields of the operation's Size (0 to 254 bytes) whose byte groups follow the swap
// options; read up to the first zero, written cut or padded with zeros to the field, and to
// whole registers.
#include <cstring>

#include "types/byte_order.h"
#include "types/element_access.h"
#include "types/element_codecs.h"
#include "zolan/status.h"

namespace DriverDataTypes {
namespace {

constexpr int32_t kMaxStringSize = CModbusDataTypeCasts::kMaxStringSize;

size_t StrLength(const char* text, size_t limit)
{
    size_t n = 0;
    while (n < limit && text[n] != '\0')
        ++n;
    return n;
}

} // namespace

int32_t CheckStringSize(const ModbusRequest& request, Direction direction, ITypeErrorReporter& reports)
{
    if (request.size >= 0 && request.size <= kMaxStringSize)
        return ZS_OK;
    if (direction == Direction::kDecode)
        reports.Report(true, TypeErrorClass::kInternal,
                       "CModbusLayer::GetValue error: invalid data type size for string (%d)!", request.size);
    else
        reports.Report(true, TypeErrorClass::kInternal,
                       "CModbusLayer::SetData error: invalid byDataTypeSize in type string (%d)!\n", request.size);
    return ZE_UNEXPECTED;
}

int32_t DecodeStringElement(const DecodeJob& job, uint32_t i, Element& out)
{
    char* text = out.emplace<TextElement>().chars;
    const size_t size = size_t(job.request.size);
    const size_t offset = job.Offset(i);
    for (size_t j = 0; j < size; ++j)
        text[j] = static_cast<char>(job.data.At(offset + j));
    SwapGroups(reinterpret_cast<uint8_t*>(text), size, job.mask);
    text[size] = '\0';
    return ZS_OK;
}

int32_t EncodeStringElement(const EncodeJob& job, uint32_t i, DataBuffer& out)
{
    // The text is cut at the field's end.
    uint8_t field[CModbusDataTypeCasts::kStringBufferSize] = {};
    const size_t size = size_t(job.request.size);
    const char* text = nullptr;
    if (!ValidIndex(i) || !hvGetElemStr(job.value, uint16_t(i), &text) || text == nullptr)
        return RefuseElement(job, i);
    std::memcpy(field, text, StrLength(text, size));
    SwapGroups(field, size, job.mask);
    out.Append(field, size);
    if (size % 2 != 0)
        out.AppendByte(0); // requests fill whole registers
    return ZS_OK;
}

} // namespace DriverDataTypes
