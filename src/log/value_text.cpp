// Text forms of host values: the "(quality; time) " prefix, scalars, arrays, arrays of
// values and lists, with a fixed text for every element that cannot be read.
#include "log/trace_text.h"

namespace ztrace {
namespace {

// The low seven bits of a type code are the element type; AppendValue tests the HV_ARRAY bit on
// the full code and passes on only the masked part.
constexpr uint8_t kElementTypeMask = 0x7F;

} // namespace

const char* TypeName(uint8_t type)
{
    switch (type) {
    case HV_NULL:
        return "null";
    case HV_I8:
        return "I8";
    case HV_U8:
        return "U8";
    case HV_I16:
        return "I16";
    case HV_U16:
        return "U16";
    case HV_I32:
        return "I32";
    case HV_U32:
        return "U32";
    case HV_R32:
        return "R32";
    case HV_R64:
        return "R64";
    case HV_STR:
        return "STR";
    case HV_HVAL:
        return "HVAL";
    case HV_TIME:
        return "TIME";
    case HV_LIST:
        return "LIST";
    default:
        return "?TYPE?";
    }
}

ValueText::ValueText(HVALUE value, uint32_t flags)
{
    // The formatter writes straight into text_, which holds kValueTextCapacity characters plus the
    // terminator. The flags reach every nested value too, because nested values go back through
    // AppendValue on the same formatter.
    TextFormatter formatter(text_, kValueTextCapacity, flags);
    formatter.AppendValue(value);
}

void TextFormatter::AppendValue(HVALUE value)
{
    // Once the text has been cut, it stays exactly as it is, "..." ending included.
    if (truncated_)
        return;
    if (value == 0) {
        Append("<null>");
        return;
    }
    // The prefix comes before the value's type is looked at, so it is printed even for a type that
    // then prints as "?TYPE?".
    if ((flags_ & kNoPrefix) == 0)
        AppendPrefix(value);
    const uint8_t type = hvGetType(value);
    const uint8_t elementType = type & kElementTypeMask;
    // A list prints as a whole, never as an array of its entries.
    if ((type & HV_ARRAY) != 0 && elementType != HV_LIST)
        AppendArray(value, elementType, hvGetCount(value));
    else
        AppendElement(value, elementType, 0);
}

void TextFormatter::AppendPrefix(HVALUE value)
{
    Append("(");
    const uint8_t quality = hvGetQuality(value);
    // Good quality is left out of the prefix, so a good value reads "(time) ". Any other quality
    // number goes before the time, so quality 3 reads "(3; time) ".
    if (quality != HV_QUALITY_GOOD)
        AppendFormat("%u; ", quality);
    AppendTimestamp(hvGetTimestamp(value));
    Append(") ");
}

void TextFormatter::AppendArray(HVALUE value, uint8_t elementType, uint16_t count)
{
    if ((flags_ & kShortArrays) != 0)
        Append("{");
    else
        AppendFormat("array(%u;%s) {", count, TypeName(elementType));
    // The loop stops as soon as the text is cut, so a long array makes no further element reads.
    // Three U8 elements 1, 2, 3 print as "{1,2,3}" with kShortArrays and as "array(3;U8) {1,2,3}"
    // without it.
    for (uint16_t i = 0; i < count && !truncated_; ++i) {
        if (i > 0)
            Append(",");
        AppendElement(value, elementType, i);
    }
    // After a cut this Append does nothing, because Append returns at once when truncated_ is set.
    Append("}");
}

void TextFormatter::AppendList(HVALUE list)
{
    AppendFormat("list(%u) {", hvListCount(list));
    uintptr_t position = 0;
    bool first = true;
    // position is a cursor that hvListFirst and hvListNext advance. The loop ends at a null item
    // or once the text is cut. Two items print as "list(2) { a, b }".
    for (HVALUE item = hvListFirst(list, &position); item != 0 && !truncated_; item = hvListNext(list, &position)) {
        Append(first ? " " : ", ");
        first = false;
        AppendNestedValue(item);
    }
    Append(" }");
}

// Values hold values; the depth followed is bounded so that a deep chain gives a cut text
// instead of a deep recursion.
void TextFormatter::AppendNestedValue(HVALUE value)
{
    // At a depth of kMaxNesting the text is cut with "..." instead of going deeper. Only this
    // method counts depth.
    if (nesting_ >= kMaxNesting) {
        MarkTruncated();
        return;
    }
    ++nesting_;
    AppendValue(value);
    // The depth is restored after each value, so sibling values are checked at the same depth.
    --nesting_;
}

void TextFormatter::AppendElement(HVALUE value, uint8_t type, uint16_t index)
{
    switch (type) {
    case HV_NULL:
        Append("null");
        break;
    // All signed sizes are read through the 32-bit accessor, and all unsigned sizes below through
    // its unsigned twin.
    case HV_I8:
    case HV_I16:
    case HV_I32: {
        int32_t number = 0;
        if (hvGetElemI32(value, index, &number))
            AppendFormat("%d", number);
        else
            Append("?I32ERR?");
        break;
    }
    case HV_U8:
    case HV_U16:
    case HV_U32: {
        uint32_t number = 0;
        if (hvGetElemU32(value, index, &number))
            AppendFormat("%u", number);
        else
            Append("?U32ERR?");
        break;
    }
    case HV_R32: {
        float number = 0;
        // Floats print with 7 significant digits and doubles with 15.
        if (hvGetElemR32(value, index, &number))
            AppendFormat("%.7g", static_cast<double>(number));
        else
            Append("?R32ERR?");
        break;
    }
    case HV_R64: {
        double number = 0;
        if (hvGetElemR64(value, index, &number))
            AppendFormat("%.15lg", number);
        else
            Append("?R64ERR?");
        break;
    }
    case HV_STR: {
        const char* text = nullptr;
        if (hvGetElemStr(value, index, &text)) {
            // Strings are wrapped in single quotes, with no escaping of any quote inside them.
            Append("'");
            Append(text);
            Append("'");
        } else {
            Append("?STRERR?");
        }
        break;
    }
    case HV_HVAL: {
        // The element is a separate handle. It is released after its text is built, and a null
        // handle gives "?HVALERR?".
        const HVALUE element = hvGetElemValue(value, index);
        if (element == 0) {
            Append("?HVALERR?");
            break;
        }
        AppendNestedValue(element);
        hvRelease(element);
        break;
    }
    case HV_TIME: {
        HVTIME time{};
        if (hvGetElemTime(value, index, &time))
            AppendTime(time);
        else
            Append("?TIMEERR?");
        break;
    }
    case HV_LIST:
        // A list prints as a whole, and the index is not used.
        AppendList(value);
        break;
    default:
        Append("?TYPE?");
        break;
    }
}

} // namespace ztrace
