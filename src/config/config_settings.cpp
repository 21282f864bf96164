// Reading and writing the serialised form in the settings handle: an array of values
// holding the header text, then a name and a value for every parameter.
#include <cstring>

#include "config/config_data.h"
#include "config/value_ref.h"

namespace {

constexpr uint8_t kValueArray = HV_HVAL | HV_ARRAY;

bool HoldsHeader(HVALUE settings)
{
    if (hvGetType(settings) != kValueArray || hvGetCount(settings) == 0)
        return false;
    const char* header = nullptr;
    return hvGetElemStr(settings, 0, &header) && header != nullptr && std::strcmp(header, CConfigData::kHeader) == 0;
}

} // namespace

int CConfigData::LoadFromSettings(HVALUE settings)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Clear();
    if (!HoldsHeader(settings))
        return 0;
    const uint16_t count = hvGetCount(settings);
    // Element i is a name and i + 1 its value; a trailing name without a value is ignored.
    for (uint32_t i = 1; i + 1 < count; i += 2) {
        const auto nameIndex = static_cast<uint16_t>(i);
        const char* name = nullptr;
        if (!hvGetElemStr(settings, nameIndex, &name) || name == nullptr)
            continue;
        ValueRef value(hvGetElemValue(settings, static_cast<uint16_t>(nameIndex + 1)));
        if (!value)
            continue;
        HVALUE copy = hvClone(value.Get());
        if (copy == 0 || !Store(name, copy)) {
            Clear();
            return 0;
        }
    }
    return 1;
}

int CConfigData::SaveToSettings(HVALUE settings) const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // 2N + 1 elements must fit the 16-bit element count.
    const size_t elementCount = 2 * entries_.size() + 1;
    bool saved = elementCount <= UINT16_MAX &&
                 hvMakeArray(settings, kValueArray, static_cast<uint16_t>(elementCount)) &&
                 hvSetElemStr(settings, 0, kHeader);
    uint16_t index = 1;
    for (auto it = entries_.begin(); saved && it != entries_.end(); ++it) {
        ValueRef copy(hvClone(it->second));
        saved = copy && hvSetElemStr(settings, index, it->first.c_str()) &&
                hvSetElemValue(settings, static_cast<uint16_t>(index + 1), copy.Get());
        index = static_cast<uint16_t>(index + 2);
    }
    if (!saved)
        hvClear(settings);
    return saved ? 1 : 0;
}
