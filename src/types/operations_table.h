// The operations table of the type catalog: operation number (1 to 500) to its record,
// guarded by one lock. Lookups copy the record out; a load replaces the table as a whole.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "types/modbus_operation.h"

namespace DriverDataTypes {

class ITypeServices;
class CUserTypes;

class COperationsTable {
public:
    static constexpr uint16_t kMaxKey = 500;

    // E_UNEXPECTED for a key outside 1-500, E_INVALIDARG when there is no such operation.
    int32_t Find(uint16_t key, ModbusOperation& out) const;
    // The same, and the code of the record's type (a DataType: built in, any case, or 19 for
    // a type of userTypes, which may be null), or 255 when the name is neither. The code is
    // worked out at the first request of the record and kept with it until the table or the
    // user-defined types change, so that requests do not look the name up. Nothing is reported.
    int32_t Find(uint16_t key, const CUserTypes* userTypes, ModbusOperation& out, uint8_t& typeCode) const;
    // E_UNEXPECTED for a key outside 1-500, E_INVALIDARG for a record with operation 0.
    int32_t Store(uint16_t key, const ModbusOperation& record);
    // Every record in ascending key order.
    std::vector<ModbusOperation> List() const;
    void Clear();
    size_t Count() const;

    // Parses the text and, when it is valid, replaces the table with it. On an error the
    // table stays as it was, the error is logged through the services' reporter (the
    // services may be null) and, with showErrors, shown in an error box; the result is E_FAIL.
    int32_t Load(ITypeServices* services, std::string_view text, bool showErrors);
    // The text of the whole table; E_FAIL (logged, text untouched) when a record's type is
    // neither built in nor a user-defined type of the services' catalog.
    int32_t Save(ITypeServices* services, bool oldFormat, std::string& text) const;

private:
    struct Entry {
        ModbusOperation record;
        // The user types' generation + 1 the code was worked out with; 0: not yet.
        mutable uint64_t typeStamp = 0;
        mutable uint8_t typeCode = 0xFF;
    };

    // Under the lock: copies the operation of key into out; its entry, or null with the
    // status of the failure.
    const Entry* CopyLocked(uint16_t key, ModbusOperation& out, int32_t& status) const;

    mutable std::mutex lock_;
    std::map<uint16_t, Entry> operations_;
};

} // namespace DriverDataTypes
