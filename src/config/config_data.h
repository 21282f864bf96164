// The parameter store: named configuration parameters, names compared without regard to
// case, kept in the host's settings handle in the serialised form headed by
// "Generic Config Data v1.00".
//
// Every public operation takes the store's own lock, so host threads may read and set
// parameters while another binds a new settings handle or a request reads the settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/io_api.h"
#include "core/names.h"
#include "hv.h"

class CConfigData : public CIOApi {
public:
    static constexpr const char* kHeader = "Generic Config Data v1.00";

    explicit CConfigData(CIOGlobals* globals);
    ~CConfigData();
    CConfigData(const CConfigData&) = delete;
    CConfigData& operator=(const CConfigData&) = delete;

    // Empties the store and reads the serialised form; 1 on success, 0 (store left empty)
    // for a handle that does not hold it.
    int LoadFromSettings(HVALUE settings);
    // Writes the serialised form into the handle; 1 on success, 0 (handle cleared) on failure.
    int SaveToSettings(HVALUE settings) const;
    void Clear();

    uint32_t GetNumber(const char* name, uint32_t defaultValue) const;
    int32_t GetFlag(const char* name, int32_t defaultValue) const;
    // out is emptied, then set to the value as text or to the default (which may be null).
    void GetText(const char* name, const char* defaultValue, std::string& out) const;
    // A new handle with a copy of the value, or 0 when absent.
    HVALUE GetValueCopy(const char* name) const;

    // The setters create the entry when it is absent and return 1, or 0 when the value
    // cannot be created or set (a null name or text is refused); an entry created by a
    // failed call is removed again.
    int SetNumber(const char* name, uint32_t value);
    int SetFlag(const char* name, int32_t value);
    int SetText(const char* name, const char* value);
    int SetValue(const char* name, HVALUE value);

    int Delete(const char* name);
    int Rename(const char* newName, const char* oldName);

    // Applies an array of names and values; 1 on success, 0 with error filled at the first
    // error. namesSet receives every name set, in order, also when it fails part-way.
    int ApplyParameterArray(HVALUE array, std::string& error, std::vector<std::string>& namesSet);

    // Writes the store to the log (DRIVER category).
    void DumpConfiguration() const;
    // Hands the lines of that dump, without line ends, to write (the host tool prints them).
    void WriteDumpLines(const std::function<void(const char* line)>& write) const;

    size_t Count() const
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        return entries_.size();
    }
    bool Contains(const char* name) const;
    // Calls visit(name, value) for every entry in map order.
    void ForEach(const std::function<void(const std::string&, HVALUE)>& visit) const;

    // Nested arrays deeper than this are refused by ApplyParameterArray.
    static constexpr unsigned kMaxArrayNesting = 32;

private:
    using EntryMap = std::map<std::string, HVALUE, CaseInsensitiveLess>;

    // The entry's value handle, or 0 when absent or the name is null.
    HVALUE Entry(const char* name) const;

    // The entry's value handle for a setter, created when absent (created tells which);
    // 0 when it cannot be made.
    HVALUE EntryForSetting(const char* name, bool& created);
    // Ends a setter: keeps the entry when set succeeded, removes a new entry otherwise.
    int FinishSetting(const char* name, bool created, bool set);

    // Stores value (whose reference the store takes over) under name, replacing and
    // releasing an existing entry; false (value released) when memory runs out.
    bool Store(const char* name, HVALUE value);

    int ApplyArray(HVALUE array, unsigned depth, std::string& error, std::vector<std::string>& namesSet);
    // Applies the name at element index and the value after it; on success index moves
    // past the value.
    int ApplyNamedValue(HVALUE array, HVALUE nameValue, uint16_t& index, uint16_t count, std::string& error,
                        std::vector<std::string>& namesSet);

    // Recursive: the visitor of ForEach and the dump may call back into the store.
    mutable std::recursive_mutex lock_;
    EntryMap entries_;
};

// Writes the library's defaults into a new store.
void WriteLibraryDefaults(CConfigData& store);

// Renames the legacy parameters of older configurations; only when "IO.msTimeout" exists.
// Returns whether it renamed.
bool RenameLegacyParameters(CConfigData& store);
