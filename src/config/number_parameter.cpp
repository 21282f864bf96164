#include "config/number_parameter.h"

#include <cmath>

#include "config/value_ref.h"

namespace {

constexpr size_t kLongestText = 40;

// The value as text for a message: its text cut to a readable length, or what it is.
std::string TextOf(HVALUE value)
{
    const uint8_t type = hvGetType(value);
    if (type == HV_NULL)
        return "(empty)";
    const char* text = nullptr;
    if ((type & HV_ARRAY) != 0 || type == HV_LIST || !hvGetStr(value, &text) || text == nullptr)
        return "(not a single value)";
    std::string out(text);
    if (out.size() > kLongestText) {
        out.resize(kLongestText);
        out += "...";
    }
    return out;
}

bool IsNumberOrText(uint8_t type)
{
    switch (type) {
    case HV_I8:
    case HV_U8:
    case HV_I16:
    case HV_U16:
    case HV_I32:
    case HV_U32:
    case HV_R32:
    case HV_R64:
    case HV_STR:
        return true;
    default:
        return false;
    }
}

} // namespace

NumberParameter ReadNumberParameter(const CConfigData& store, const char* name, int64_t lowest, int64_t highest)
{
    NumberParameter result;
    ValueRef value(store.GetValueCopy(name));
    if (!value)
        return result;
    try {
        result.text = TextOf(value.Get());
    } catch (...) {
        result.text.clear();
    }
    double x = 0.0;
    // A text is read as a number only when it is one as a whole; NaN is no number.
    if (!IsNumberOrText(hvGetType(value.Get())) || !hvGetR64(value.Get(), &x) || std::isnan(x) ||
        (std::isfinite(x) && x != std::trunc(x))) {
        result.state = NumberState::kNotAWholeNumber;
        return result;
    }
    // Compared as doubles before any conversion; the bounds of interest are exact in a double.
    if (!(x >= static_cast<double>(lowest) && x <= static_cast<double>(highest))) {
        result.state = NumberState::kOutOfRange;
        return result;
    }
    result.state = NumberState::kValid;
    result.value = static_cast<int64_t>(x);
    return result;
}

uint16_t PortNumber(const CConfigData& store, const char* name)
{
    const NumberParameter port = ReadNumberParameter(store, name, 1, 65535);
    return port.state == NumberState::kValid ? static_cast<uint16_t>(port.value) : 0;
}
