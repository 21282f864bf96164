// Applying an array of parameter names and values to the store (SET_PARAMETER).
#include <new>

#include "config/config_data.h"
#include "config/value_ref.h"
#include "core/format_text.h"
#include "log/log_categories.h"
#include "log/trace_text.h"

namespace {

// These are the only array types accepted at each level; the whole type byte is compared.
constexpr uint8_t kValueArray = HV_HVAL | HV_ARRAY;
constexpr uint8_t kStringArray = HV_STR | HV_ARRAY;

} // namespace

int CConfigData::ApplyParameterArray(HVALUE array, std::string& error, std::vector<std::string>& namesSet)
{
    // The lock is held for the whole walk, so no other thread sees the store between two
    // parameters; SetValue takes it again, which the recursive mutex allows.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    try {
        return ApplyArray(array, 0, error, namesSet);
    } catch (const std::bad_alloc&) {
        try {
            error = "Out of memory";
        } catch (const std::bad_alloc&) {
            // Assigning the message can itself fail, and error is then left empty.
            error.clear();
        }
        return 0;
    }
}

int CConfigData::ApplyArray(HVALUE array, unsigned depth, std::string& error, std::vector<std::string>& namesSet)
{
    if (array == 0) {
        error = "NULL HVALUE passed";
        return 0;
    }
    const uint8_t type = hvGetType(array);
    if (type != kValueArray && type != kStringArray) {
        error = FormatText("HVALUE is not a valid array (type is %u)", static_cast<unsigned>(type));
        return 0;
    }
    // A host can hand arrays nested without end (even an array holding itself); the walk
    // stops at a fixed depth instead of running out of stack.
    if (depth > kMaxArrayNesting) {
        error = FormatText("Arrays nested deeper than %u levels", kMaxArrayNesting);
        return 0;
    }
    const uint16_t count = hvGetCount(array);
    uint16_t index = 0;
    while (index < count) {
        ValueRef element(hvGetElemValue(array, index));
        if (!element) {
            error = FormatText("Failed acessing array element %u", static_cast<unsigned>(index));
            return 0;
        }
        const uint8_t elementType = hvGetType(element.Get());
        // Any element with the array bit is walked one level deeper. Its error comes back prefixed
        // with its index, so a bad element 1 inside the array at element 3 reads "[element 3]
        // Element 1 type is ...".
        if ((elementType & HV_ARRAY) != 0) {
            std::string innerError;
            if (!ApplyArray(element.Get(), depth + 1, innerError, namesSet)) {
                error = FormatText("[element %u] %s", static_cast<unsigned>(index), innerError.c_str());
                return 0;
            }
            ++index;
        } else if (elementType == HV_STR) {
            if (!ApplyNamedValue(array, element.Get(), index, count, error, namesSet))
                return 0;
        } else if (elementType == HV_NULL) {
            ++index;
        } else {
            error =
                FormatText("Element %u type is %u", static_cast<unsigned>(index), static_cast<unsigned>(elementType));
            return 0;
        }
    }
    return 1;
}

int CConfigData::ApplyNamedValue(HVALUE array, HVALUE nameValue, uint16_t& index, uint16_t count, std::string& error,
                                 std::vector<std::string>& namesSet)
{
    const char* name = nullptr;
    if (!hvGetStr(nameValue, &name) || name == nullptr) {
        error = FormatText("Error getting string at element %u", static_cast<unsigned>(index));
        return 0;
    }
    // This is computed in 32 bits, so a name at index 65535 gives 65536 and does not wrap to 0.
    // With count 3, a name at index 2 gives 3 and is refused.
    const uint32_t valueIndex = static_cast<uint32_t>(index) + 1;
    if (valueIndex >= count) {
        error = FormatText("Array ended after string '%s' (element %u)", name, static_cast<unsigned>(index));
        return 0;
    }
    ValueRef value(hvGetElemValue(array, static_cast<uint16_t>(valueIndex)));
    if (!value) {
        error = FormatText("Failed getting value of parameter '%s' (element %u)", name, valueIndex);
        return 0;
    }
    // The value may be of any type, arrays included; an entry created for it is removed again when
    // the copy fails.
    if (!SetValue(name, value.Get())) {
        error = FormatText("Failed setting property '%s'", name);
        return 0;
    }
    Log(zlog::DRIVER, "SET_PARAMETER: %s = %s", name, ztrace::ValueText(value.Get(), ztrace::kNoPrefix).c_str());
    namesSet.emplace_back(name);
    // valueIndex is below count, which fits in 16 bits, so valueIndex + 1 fits too.
    index = static_cast<uint16_t>(valueIndex + 1);
    return 1;
}
