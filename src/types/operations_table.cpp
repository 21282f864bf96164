#include "types/operations_table.h"

#include <new>

#include "core/io_api.h"
#include "log/driver_identity.h"
#include "log/log_categories.h"
#include "modbus/modbus_globals.h"
#include "core/format_text.h"
#include "types/operations_parser.h"
#include "types/operations_writer.h"
#include "ui/ui_service.h"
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

int32_t COperationsTable::Find(uint16_t key, ModbusOperation& out) const
{
    if (!IsValidKey(key))
        return ZE_UNEXPECTED;
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = operations_.find(key);
    if (found == operations_.end() || found->second.operation == 0)
        return ZE_INVALIDARG;
    try {
        out = found->second;
    } catch (const std::bad_alloc&) {
        return ZE_OUTOFMEMORY;
    }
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
        operations_[key] = record;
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
            records.push_back(entry.second);
    } catch (const std::bad_alloc&) {
        records.clear();
    }
    return records;
}

void COperationsTable::Clear()
{
    std::map<uint16_t, ModbusOperation> old;
    std::lock_guard<std::mutex> guard(lock_);
    operations_.swap(old);
}

size_t COperationsTable::Count() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return operations_.size();
}

int32_t COperationsTable::Load(CModbusGlobals* globals, std::string_view text, bool showErrors)
{
    TIOApi<CModbusGlobals> context(globals);
    OperationMap parsed;
    OperationsParseError error;
    std::vector<std::string> warnings;
    bool valid = false;
    try {
        valid = ParseOperationsText(text, parsed, error, &warnings);
    } catch (const std::bad_alloc&) {
        context.Log(zlog::DRIVER, "LoadConfigFile error: %s!\n", "out of memory");
        return ZE_OUTOFMEMORY;
    }
    if (!valid) {
        context.Log(zlog::DRIVER, "LoadConfigFile error: %s!\n", error.message.c_str());
        if (showErrors)
            zui::ShowMessage(&context, zui::kError, zolan::kMessageCaption, LoadErrorBoxText(error));
        return ZE_FAIL;
    }
    for (const std::string& warning : warnings)
        context.Log(zlog::DRIVER, "LoadConfigFile warning: %s!", warning.c_str());
    {
        std::lock_guard<std::mutex> guard(lock_);
        operations_.swap(parsed);
    }
    return ZS_OK;
}

int32_t COperationsTable::Save(CModbusGlobals* globals, bool oldFormat, std::string& text) const
{
    TIOApi<CModbusGlobals> context(globals);
    const CUserTypes* userTypes = globals != nullptr ? &globals->UserTypes() : nullptr;
    OperationsWriteError error;
    try {
        if (WriteOperationsText(List(), oldFormat, userTypes, text, error))
            return ZS_OK;
    } catch (const std::bad_alloc&) {
        return ZE_OUTOFMEMORY;
    }
    context.Log(zlog::DRIVER, "ERROR creating config file: invalid type \"%s\"", error.type.c_str());
    return ZE_FAIL;
}

} // namespace DriverDataTypes
