// The configuration dump: a header line, one line per entry whose value is not 0, and the
// count of the entries left out because their value is 0, which keeps the dump short.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "config/config_data.h"
#include "log/log_categories.h"
#include "log/trace_text.h"

void CConfigData::WriteDumpLines(const std::function<void(const char* line)>& write) const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    char line[96];
    std::snprintf(line, sizeof line, "%s (%u parameters):", "Current configuration",
                  static_cast<unsigned>(entries_.size()));
    write(line);
    if (entries_.empty())
        return;
    unsigned omitted = 0;
    std::string entryLine;
    for (const auto& entry : entries_) {
        const ztrace::ValueText text(entry.second, ztrace::kNoPrefix);
        if (std::strcmp(text.c_str(), "0") == 0) {
            ++omitted;
            continue;
        }
        try {
            entryLine.assign("  - ").append(entry.first).append(" = ").append(text.c_str());
        } catch (const std::bad_alloc&) {
            continue;
        }
        write(entryLine.c_str());
    }
    if (omitted > 0) {
        std::snprintf(line, sizeof line, "  - %u parameters with value = 0 were omitted", omitted);
        write(line);
    }
}

void CConfigData::DumpConfiguration() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    WriteDumpLines([this](const char* line) { Log(zlog::DRIVER, "%s", line); });
}
