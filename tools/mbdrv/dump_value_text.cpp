#include "dump_value_text.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace mbdrv {
namespace {

constexpr size_t kCapacity = 2047;
constexpr unsigned kMaxNesting = 64;
constexpr uint8_t kElementTypeMask = 0x7F;

const char* TypeName(uint8_t type)
{
    static const char* const kNames[] = {"null", "I8",  "U8",  "I16",  "U16",  "I32", "U32",
                                         "R32",  "R64", "STR", "HVAL", "TIME", "LIST"};
    return type < sizeof kNames / sizeof kNames[0] ? kNames[type] : "?TYPE?";
}

class DumpText {
public:
    DumpText()
    {
        HVTIME now{};
        if (!hvGetCurrentTime(&now) || !hvTimeToX(&now, &today_))
            today_ = HVCALENDAR{};
    }

    void AppendValue(HVALUE value)
    {
        if (cut_)
            return;
        if (value == 0) {
            Append("<null>");
            return;
        }
        const uint8_t type = hvGetType(value);
        const uint8_t elementType = type & kElementTypeMask;
        // A list prints as a whole, never as an array of its entries.
        if ((type & HV_ARRAY) != 0 && elementType != HV_LIST)
            AppendArray(value, elementType, hvGetCount(value));
        else
            AppendElement(value, elementType, 0);
    }

    const std::string& Text() const { return text_; }

private:
    void Append(std::string_view text)
    {
        if (cut_)
            return;
        const size_t room = kCapacity - text_.size();
        text_.append(text.substr(0, room));
        if (text.size() > room)
            Cut();
    }

    // Every text formatted here is a number, a time or an array's head: short.
    [[gnu::format(printf, 2, 3)]] void AppendFormat(const char* format, ...)
    {
        char text[64];
        va_list args;
        va_start(args, format);
        const int written = std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        if (written >= 0)
            Append(text);
    }

    // The text ends here; its last three characters become "..." to show that it goes on.
    void Cut()
    {
        cut_ = true;
        const size_t dots = text_.size() < 3 ? text_.size() : 3;
        text_.replace(text_.size() - dots, dots, dots, '.');
    }

    void AppendArray(HVALUE value, uint8_t elementType, uint16_t count)
    {
        AppendFormat("array(%u;%s) {", count, TypeName(elementType));
        for (uint16_t i = 0; i < count && !cut_; ++i) {
            if (i > 0)
                Append(",");
            AppendElement(value, elementType, i);
        }
        Append("}");
    }

    void AppendList(HVALUE list)
    {
        AppendFormat("list(%u) {", hvListCount(list));
        uintptr_t position = 0;
        bool first = true;
        for (HVALUE item = hvListFirst(list, &position); item != 0 && !cut_; item = hvListNext(list, &position)) {
            Append(first ? " " : ", ");
            first = false;
            AppendNestedValue(item);
        }
        Append(" }");
    }

    // Values hold values; a chain deeper than the bound gives a cut text, not a deep recursion.
    void AppendNestedValue(HVALUE value)
    {
        if (nesting_ >= kMaxNesting) {
            Cut();
            return;
        }
        ++nesting_;
        AppendValue(value);
        --nesting_;
    }

    void AppendElement(HVALUE value, uint8_t type, uint16_t index)
    {
        switch (type) {
        case HV_NULL:
            Append("null");
            break;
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
                Append("'");
                Append(text != nullptr ? text : "");
                Append("'");
            } else {
                Append("?STRERR?");
            }
            break;
        }
        case HV_HVAL: {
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
            AppendList(value);
            break;
        default:
            Append("?TYPE?");
            break;
        }
    }

    void AppendTime(const HVTIME& time)
    {
        HVCALENDAR c{};
        if (!hvTimeToX(&time, &c)) {
            Append("?TIMEX?");
            return;
        }
        const unsigned year = c.year, month = c.month, day = c.day, hour = c.hour, minute = c.minute,
                       second = c.second, millisecond = c.millisecond;
        const bool today = c.year == today_.year && c.month == today_.month && c.day == today_.day;
        if (today && millisecond != 0)
            AppendFormat("%02u:%02u:%02u.%03u", hour, minute, second, millisecond);
        else if (today)
            AppendFormat("%02u:%02u:%02u", hour, minute, second);
        else if (millisecond != 0)
            AppendFormat("%u.%02u.%02u %02u:%02u:%02u.%03u", year, month, day, hour, minute, second, millisecond);
        else
            AppendFormat("%u.%02u.%02u %02u:%02u:%02u", year, month, day, hour, minute, second);
    }

    std::string text_;
    bool cut_ = false;
    // Depth of the value being printed inside the outermost one.
    unsigned nesting_ = 0;
    HVCALENDAR today_{};
};

} // namespace

std::string DumpValueText(HVALUE value)
{
    DumpText text;
    text.AppendValue(value);
    return text.Text();
}

} // namespace mbdrv
