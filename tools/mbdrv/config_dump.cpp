#include "config_dump.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "dump_value_text.h"
#include "text_case.h"

namespace mbdrv {
namespace {

constexpr const char* kHeader = "Generic Config Data v1.00";

// The parameters as the driver loads them from the settings: element 0 is the header, then a
// name and a value for each. Names compare without regard to case; a later pair replaces the
// value of an earlier one and keeps its spelling. A name that is not a text, a value that
// cannot be read and a trailing name without a value are passed over.
class Parameters {
public:
    Parameters() = default;
    ~Parameters()
    {
        for (auto& entry : entries_)
            hvRelease(entry.second);
    }
    Parameters(const Parameters&) = delete;
    Parameters& operator=(const Parameters&) = delete;

    // False when the handle does not begin with the header or a value cannot be copied.
    bool Load(HVALUE settings)
    {
        const char* header = nullptr;
        if (hvGetType(settings) != (HV_HVAL | HV_ARRAY) || hvGetCount(settings) == 0 ||
            !hvGetElemStr(settings, 0, &header) || header == nullptr || std::strcmp(header, kHeader) != 0)
            return false;
        const uint16_t count = hvGetCount(settings);
        for (uint32_t i = 1; i + 1 < count; i += 2) {
            const char* name = nullptr;
            if (!hvGetElemStr(settings, static_cast<uint16_t>(i), &name) || name == nullptr)
                continue;
            const HVALUE value = hvGetElemValue(settings, static_cast<uint16_t>(i + 1));
            if (value == 0)
                continue;
            const HVALUE copy = hvClone(value);
            hvRelease(value);
            if (copy == 0)
                return false;
            const auto [entry, added] = entries_.emplace(name, copy);
            if (!added) {
                hvRelease(entry->second);
                entry->second = copy;
            }
        }
        return true;
    }

    // A header line, a line for each parameter whose value is not 0, and the count of those
    // left out because it is.
    void Print() const
    {
        std::printf("Current configuration (%u parameters):\n", static_cast<unsigned>(entries_.size()));
        if (entries_.empty())
            return;
        unsigned omitted = 0;
        for (const auto& [name, value] : entries_) {
            const std::string text = DumpValueText(value);
            if (text == "0")
                ++omitted;
            else
                std::printf("  - %s = %s\n", name.c_str(), text.c_str());
        }
        if (omitted > 0)
            std::printf("  - %u parameters with value = 0 were omitted\n", omitted);
    }

private:
    std::map<std::string, HVALUE, LessNoCase> entries_;
};

} // namespace

bool PrintConfigurationDump(HVALUE settings, std::string& error)
{
    Parameters parameters;
    if (!parameters.Load(settings)) {
        error = std::string("the settings do not begin with the header \"") + kHeader +
                "\"; the driver would take them for a new configuration";
        return false;
    }
    parameters.Print();
    return true;
}

} // namespace mbdrv
