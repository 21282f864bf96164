/*
 * Keeps the parameter store as a map from name to value handle. The map owns each handle and
 * releases it when the entry is replaced, erased or cleared. Readers find the handle through Entry
 * under the recursive lock, then convert or clone it. Setters go through EntryForSetting, which
 * adds an empty handle for a new name, and FinishSetting, which takes that new entry out again
 * when the set fails, so a failed set leaves no empty entry. Public methods lock; Entry, Store,
 * EntryForSetting and FinishSetting expect the caller to hold lock_.
 */
#include "config/config_data.h"

#include <new>

#include "log/log_categories.h"

CConfigData::CConfigData(CIOGlobals* globals) : CIOApi(globals) {}

CConfigData::~CConfigData() { Clear(); }

void CConfigData::Clear()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (auto& entry : entries_)
        hvRelease(entry.second);
    entries_.clear();
}

// Entry does not lock and adds no reference: the handle stays usable only while the caller holds
// lock_ and the entry is not replaced.
HVALUE CConfigData::Entry(const char* name) const
{
    if (name == nullptr)
        return 0;
    // The lookup ignores case, so "io.x" finds an entry stored as "IO.x".
    auto it = entries_.find(std::string_view(name));
    return it != entries_.end() ? it->second : 0;
}

bool CConfigData::Contains(const char* name) const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return Entry(name) != 0;
}

void CConfigData::ForEach(const std::function<void(const std::string&, HVALUE)>& visit) const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (const auto& entry : entries_)
        visit(entry.first, entry.second);
}

uint32_t CConfigData::GetNumber(const char* name, uint32_t defaultValue) const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    uint32_t number = 0;
    HVALUE value = Entry(name);
    // An entry that exists but cannot be read as a 32-bit number also yields defaultValue.
    return (value != 0 && hvGetU32(value, &number)) ? number : defaultValue;
}

int32_t CConfigData::GetFlag(const char* name, int32_t defaultValue) const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    int32_t flag = 0;
    HVALUE value = Entry(name);
    return (value != 0 && hvGetI32(value, &flag)) ? flag : defaultValue;
}

void CConfigData::GetText(const char* name, const char* defaultValue, std::string& out) const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    out.clear();
    const char* text = nullptr;
    HVALUE value = Entry(name);
    // The default is used when the entry is absent, is not a string, or gives null text; with a
    // null default, out stays empty.
    if (value == 0 || !hvGetStr(value, &text) || text == nullptr)
        text = defaultValue;
    if (text == nullptr)
        return;
    try {
        out.assign(text);
    } catch (const std::bad_alloc&) {
        out.clear();
    }
}

HVALUE CConfigData::GetValueCopy(const char* name) const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    HVALUE value = Entry(name);
    // The clone belongs to the caller; the stored handle is left as it is.
    return value != 0 ? hvClone(value) : 0;
}

bool CConfigData::Store(const char* name, HVALUE value)
{
    // Unlike Entry, this does not check name for null.
    auto it = entries_.find(std::string_view(name));
    if (it != entries_.end()) {
        hvRelease(it->second);
        it->second = value;
        return true;
    }
    try {
        entries_.emplace(std::string(name), value);
        return true;
    } catch (const std::bad_alloc&) {
        // On failure value is still released, so the caller gives up its handle whether or not the
        // store keeps it.
        hvRelease(value);
        return false;
    }
}

HVALUE CConfigData::EntryForSetting(const char* name, bool& created)
{
    created = false;
    if (name == nullptr)
        return 0;
    auto it = entries_.find(std::string_view(name));
    if (it != entries_.end())
        return it->second;
    // The empty handle is inserted before any value is set, so the setter writes straight into the
    // stored handle.
    HVALUE value = hvCreate();
    if (value == 0)
        return 0;
    try {
        entries_.emplace(std::string(name), value);
    } catch (const std::bad_alloc&) {
        hvRelease(value);
        return 0;
    }
    created = true;
    return value;
}

int CConfigData::FinishSetting(const char* name, bool created, bool set)
{
    if (set)
        return 1;
    // Only an entry this call created is removed; an entry that existed before the failed set
    // stays in the map.
    if (created) {
        auto it = entries_.find(std::string_view(name));
        if (it != entries_.end()) {
            hvRelease(it->second);
            entries_.erase(it);
        }
    }
    return 0;
}

int CConfigData::SetNumber(const char* name, uint32_t value)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    bool created = false;
    HVALUE entry = EntryForSetting(name, created);
    // 0 here means a null name, a failed hvCreate or no memory for the new entry; nothing was
    // added.
    if (entry == 0)
        return 0;
    return FinishSetting(name, created, hvSetU32(entry, value) != 0);
}

int CConfigData::SetFlag(const char* name, int32_t value)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    bool created = false;
    HVALUE entry = EntryForSetting(name, created);
    if (entry == 0)
        return 0;
    return FinishSetting(name, created, hvSetI32(entry, value) != 0);
}

int CConfigData::SetText(const char* name, const char* value)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // A null text is refused before any entry is created.
    if (value == nullptr)
        return 0;
    bool created = false;
    HVALUE entry = EntryForSetting(name, created);
    if (entry == 0)
        return 0;
    return FinishSetting(name, created, hvSetStr(entry, value) != 0);
}

int CConfigData::SetValue(const char* name, HVALUE value)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (value == 0)
        return 0;
    bool created = false;
    HVALUE entry = EntryForSetting(name, created);
    if (entry == 0)
        return 0;
    // hvCopy copies value into the stored handle; the caller keeps its own handle.
    return FinishSetting(name, created, hvCopy(entry, value) != 0);
}

int CConfigData::Delete(const char* name)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (name == nullptr)
        return 0;
    auto it = entries_.find(std::string_view(name));
    if (it == entries_.end()) {
        Log(zlog::DRIVER, "DELETE_PARAMETER:  %s (failed, does not exist)", name);
        return 0;
    }
    // Logged before the entry goes, as name may be the entry's own key.
    Log(zlog::DRIVER, "DELETE_PARAMETER:  %s (success)", name);
    hvRelease(it->second);
    entries_.erase(it);
    return 1;
}

int CConfigData::Rename(const char* newName, const char* oldName)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (newName == nullptr || oldName == nullptr)
        return 0;
    auto it = entries_.find(std::string_view(oldName));
    if (it == entries_.end())
        return 0;
    // Both names are copied first: either may point into a key that goes away below, and
    // after the copies nothing allocates, so the rename cannot stop half-way.
    std::string oldText, newText, newKey;
    try {
        oldText = oldName;
        newText = newName;
        newKey = newName;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // Extracting keeps the node and its value handle without allocating; only the key is replaced.
    auto node = entries_.extract(it);
    node.key() = std::move(newKey);
    // This removes any other entry already under the new name and releases its value. When the
    // names differ only in case, for example "io.x" to "IO.X", the old node is already out of the
    // map, so nothing is found and only a failure is logged.
    Delete(newText.c_str());
    // The new name is free at this point, so the insert finds no clash.
    entries_.insert(std::move(node));
    // The copies are logged because oldName may have pointed into the old key, which has since
    // been overwritten.
    Log(zlog::DRIVER, "RENAME_PARAMETER:  %s to %s", oldText.c_str(), newText.c_str());
    return 1;
}
