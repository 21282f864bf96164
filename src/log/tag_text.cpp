// Text forms of tags: the device and item texts, the address N1.N2.N3.N4, the parse blob,
// the block and element and the masks of masked services; and the names of the services.
#include <climits>
#include <cwchar>

#include "log/trace_text.h"

namespace ztrace {
namespace {

// Wide texts are converted character by character in the current locale, as "%ls" would;
// a character that the locale cannot represent becomes "?" instead of losing the whole text.
void AppendWide(TextFormatter& formatter, const wchar_t* text)
{
    std::mbstate_t state{};
    for (const wchar_t* c = text; *c != L'\0' && !formatter.Truncated(); ++c) {
        char bytes[MB_LEN_MAX + 1];
        const size_t length = std::wcrtomb(bytes, *c, &state);
        if (length == static_cast<size_t>(-1) || length > MB_LEN_MAX) {
            state = std::mbstate_t{};
            formatter.Append("?");
            continue;
        }
        bytes[length] = '\0';
        formatter.Append(bytes);
    }
}

bool IsEmpty(const wchar_t* text) { return text == nullptr || text[0] == L'\0'; }

// The address, printed unless a text named the tag and every address parameter is 0.
void AppendAddress(TextFormatter& formatter, bool named, uint16_t n1, uint16_t n2, uint16_t n3, uint16_t n4)
{
    if (!named || n1 != 0 || n2 != 0 || n3 != 0 || n4 != 0)
        formatter.AppendFormat("%u.%u.%u.%u", n1, n2, n3, n4);
}

// The blob's address identifies it in the log; the low 32 bits are enough for that.
void AppendBlob(TextFormatter& formatter, const IIOParseBlob* blob)
{
    if (blob != nullptr)
        formatter.AppendFormat(".Blob:%08X", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(blob)));
}

} // namespace

const char* ServiceName(uint16_t service)
{
    switch (service) {
    case ZSVC_READ_VALUE:
        return "ReadValue";
    case ZSVC_WRITE_VALUE:
        return "WriteValue";
    case ZSVC_READ_BLOCK:
        return "ReadBlock";
    case ZSVC_WRITE_BLOCK:
        return "WriteBlock";
    case ZSVC_READ_BLOCK_ELEMENT:
        return "ReadBlockElement";
    case ZSVC_WRITE_BLOCK_ELEMENT:
        return "WriteBlockElement";
    case ZSVC_MASK_WRITE_VALUE:
        return "MaskWriteValue";
    case ZSVC_MASK_WRITE_BLOCK_ELEMENT:
        return "MaskWriteBlockElement";
    default:
        return nullptr;
    }
}

TagText::TagText(const IORequest& request)
{
    TextFormatter formatter(text_, kTagTextCapacity, 0);
    const bool hasDevice = !IsEmpty(request.device);
    const bool named = hasDevice || !IsEmpty(request.item);
    if (hasDevice) {
        formatter.Append("{");
        AppendWide(formatter, request.device);
        formatter.Append("}");
    }
    if (named) {
        formatter.Append("'");
        AppendWide(formatter, request.item != nullptr ? request.item : L"");
        formatter.Append("'");
    }
    AppendAddress(formatter, named, request.n1, request.n2, request.n3, request.n4);
    AppendBlob(formatter, request.parseBlob);
    if ((request.service & ZSVC_BLOCK) != 0)
        formatter.AppendFormat("[%u]", request.blockSize);
    if ((request.service & ZSVC_ELEMENT) != 0)
        formatter.AppendFormat(".%u", request.element);
    if ((request.service & ZSVC_MASKED) != 0)
        formatter.AppendFormat(";and=%04X;or=%04X", request.andMask, request.orMask);
}

TagText::TagText(const TagParseRecord& record)
{
    TextFormatter formatter(text_, kTagTextCapacity, 0);
    AppendAddress(formatter, false, record.n1, record.n2, record.n3, record.n4);
    AppendBlob(formatter, record.parseBlob);
    if (record.elementCount > 1)
        formatter.AppendFormat("[%u]", record.elementCount);
}

} // namespace ztrace
