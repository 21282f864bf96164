/*
 * Keeps the operation records in a map guarded by lock_, each with a cached type code. Lookups
 * copy a record out under the lock. The type-aware Find fills in the code lazily and stamps it
 * with the user types' generation, so a later change of those types makes the next lookup work it
 * out again. Load builds a whole new map off the lock from the parser's output and swaps it in;
 * Save writes the text from a snapshot taken by List.
 */
#include "types/operations_table.h"

#include <new>

#include "core/format_text.h"
#include "types/operations_parser.h"
#include "types/operations_writer.h"
#include "types/type_services.h"
#include "types/type_table.h"
#include "types/user_types.h"
#include "zolan/status.h"

namespace DriverDataTypes {
namespace {

bool IsValidKey(uint16_t key) { return key >= 1 && key <= COperationsTable::kMaxKey; }

std::string LoadErrorBoxText(const OperationsParseError& error)
{
    // The ordinal sign (byte 0xBA) follows the entry number.
    return FormatText("Error in Config file: %s(token=%s, %d\xBA function)!\n", error.message.c_str(),
                      error.token.c_str(), error.ordinal);
}

} // namespace

// Callers hold lock_, and the returned entry is only used while it is held. A record with
// operation 0 counts as absent. The copy allocates for the type name, so a lack of memory becomes
// ZE_OUTOFMEMORY instead of an exception.
const COperationsTable::Entry* COperationsTable::CopyLocked(uint16_t key, ModbusOperation& out, int32_t& status) const
{
    const auto found = operations_.find(key);
    if (found == operations_.end() || found->second.record.operation == 0) {
        status = ZE_INVALIDARG;
        return nullptr;
    }
    try {
        out = found->second.record;
    } catch (const std::bad_alloc&) {
        status = ZE_OUTOFMEMORY;
        return nullptr;
    }
    status = ZS_OK;
    return &found->second;
}

int32_t COperationsTable::Find(uint16_t key, ModbusOperation& out) const
{
    // The key is checked before the lock is taken, so a bad key never waits on it.
    if (!IsValidKey(key))
        return ZE_UNEXPECTED;
    std::lock_guard<std::mutex> guard(lock_);
    int32_t status = ZS_OK;
    CopyLocked(key, out, status);
    return status;
}

int32_t COperationsTable::Find(uint16_t key, const CUserTypes* userTypes, ModbusOperation& out,
                               uint8_t& typeCode) const
{
    // Set first so every failure leaves the code unknown.
    typeCode = kUnknownType;
    if (!IsValidKey(key))
        return ZE_UNEXPECTED;
    std::lock_guard<std::mutex> guard(lock_);
    int32_t status = ZS_OK;
    const Entry* found = CopyLocked(key, out, status);
    if (found == nullptr)
        return status;
    const Entry& entry = *found;
    // Read before the look-up: a change of the user types after it makes the next request
    // work the code out again.
    const uint64_t stamp = (userTypes != nullptr ? userTypes->Generation() : 0) + 1;
    // The +1 keeps a worked-out stamp from ever being 0, which marks "not yet". Example:
    // generation 4 stores stamp 5; after the user types move to generation 5 the wanted stamp is
    // 6, so the code is worked out again. Null userTypes gives stamp 1.
    if (entry.typeStamp != stamp) {
        // Built-in names come first, so a user type with a built-in name gets the built-in code.
        // The cached fields are mutable and are written under lock_, which both Find overloads
        // hold.
        uint8_t code = BuiltInTypeCode(entry.record.type);
        if (code == kUnknownType && userTypes != nullptr && userTypes->Contains(entry.record.type))
            code = kUserType;
        entry.typeCode = code;
        entry.typeStamp = stamp;
    }
    typeCode = entry.typeCode;
    return ZS_OK;
}

int32_t COperationsTable::Store(uint16_t key, const ModbusOperation& record)
{
    if (!IsValidKey(key))
        return ZE_UNEXPECTED;
    if (record.operation == 0)
        return ZE_INVALIDARG;
    std::lock_guard<std::mutex> guard(lock_);
    try {
        // A fresh Entry has typeStamp 0, so replacing a record drops its cached code.
        operations_[key] = Entry{record};
    } catch (const std::bad_alloc&) {
        return ZE_OUTOFMEMORY;
    }
    return ZS_OK;
}

std::vector<ModbusOperation> COperationsTable::List() const
{
    std::vector<ModbusOperation> records;
    std::lock_guard<std::mutex> guard(lock_);
    try {
        records.reserve(operations_.size());
        for (const auto& entry : operations_)
            records.push_back(entry.second.record);
    } catch (const std::bad_alloc&) {
        // A lack of memory gives an empty list rather than a partial one.
        records.clear();
    }
    return records;
}

void COperationsTable::Clear()
{
    // Declared before the guard so it is destroyed after the lock is released, and the old entries
    // are freed outside the lock.
    std::map<uint16_t, Entry> old;
    std::lock_guard<std::mutex> guard(lock_);
    operations_.swap(old);
}

size_t COperationsTable::Count() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return operations_.size();
}

int32_t COperationsTable::Load(ITypeServices* services, std::string_view text, bool showErrors)
{
    ITypeErrorReporter& reports = ReporterOf(services);
    OperationMap parsed;
    OperationsParseError error;
    std::vector<std::string> warnings;
    bool valid = false;
    // Parsed into a local map, so a bad text or a lack of memory leaves the table as it was.
    try {
        valid = ParseOperationsText(text, parsed, error, &warnings);
    } catch (const std::bad_alloc&) {
        reports.Log("LoadConfigFile error: %s!\n", "out of memory");
        return ZE_OUTOFMEMORY;
    }
    if (!valid) {
        reports.Log("LoadConfigFile error: %s!\n", error.message.c_str());
        if (showErrors)
            reports.ShowError(LoadErrorBoxText(error));
        return ZE_FAIL;
    }
    // Warnings are logged only when the whole text is valid.
    for (const std::string& warning : warnings)
        reports.Log("LoadConfigFile warning: %s!", warning.c_str());
    std::map<uint16_t, Entry> entries;
    try {
        // parsed is in ascending key order, so each insert is hinted at the end.
        for (auto& [key, record] : parsed)
            entries.emplace_hint(entries.end(), key, Entry{std::move(record)});
    } catch (const std::bad_alloc&) {
        reports.Log("LoadConfigFile error: %s!\n", "out of memory");
        return ZE_OUTOFMEMORY;
    }
    {
        // Only the swap runs under the lock; the former entries, now in entries, are freed when
        // the function returns.
        std::lock_guard<std::mutex> guard(lock_);
        operations_.swap(entries);
    }
    return ZS_OK;
}

int32_t COperationsTable::Save(ITypeServices* services, bool oldFormat, std::string& text) const
{
    // Without a catalog userTypes is null, so only built-in types can be written.
    const CTypeCatalog* catalog = CatalogOf(services);
    const CUserTypes* userTypes = catalog != nullptr ? &catalog->UserTypes() : nullptr;
    OperationsWriteError error;
    try {
        // List copies the records under the lock, and the text is written from that copy without
        // holding it.
        if (WriteOperationsText(List(), oldFormat, userTypes, text, error))
            return ZS_OK;
    } catch (const std::bad_alloc&) {
        return ZE_OUTOFMEMORY;
    }
    ReporterOf(services).Log("ERROR creating config file: invalid type \"%s\"", error.type.c_str());
    return ZE_FAIL;
}

} // namespace DriverDataTypes
