// Fuzzes the operations text reader and writer with arbitrary texts, also as files to
// import. A text that loads must write out and read back to the same table; a text that
// does not load must leave the table as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "modbus/modbus_globals.h"
#include "types/operations_table.h"
#include "types/text_import.h"
#include "types/type_table.h"

namespace {

using DriverDataTypes::BuiltInTypeCode;
using DriverDataTypes::COperationsTable;

CModbusGlobals* g_globals = nullptr;

void Require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Compares only what a write and reread must keep. Types are compared by built-in code, so
// different spellings of one type match. Sizes and orders are compared as 16-bit values.
bool SameAfterRewrite(const ModbusOperation& a, const ModbusOperation& b)
{
    return a.operation == b.operation && BuiltInTypeCode(a.type) == BuiltInTypeCode(b.type) &&
           uint16_t(a.size) == uint16_t(b.size) && a.readFunction == b.readFunction &&
           a.writeFunction == b.writeFunction && a.useBitMask == b.useBitMask &&
           uint16_t(a.frameOrder) == uint16_t(b.frameOrder) && uint16_t(a.byteOrder) == uint16_t(b.byteOrder) &&
           uint16_t(a.wordOrder) == uint16_t(b.wordOrder) && uint16_t(a.dwordOrder) == uint16_t(b.dwordOrder);
}

void Exercise(std::string_view text)
{
    COperationsTable table;
    ModbusOperation marker;
    marker.operation = 42;
    marker.type = "word";
    // Stored first so that a failed load can be seen to leave the table unchanged.
    Require(table.Store(42, marker) == 0);

    // A nonzero result means the load failed, and then only the marker may remain, unchanged.
    if (table.Load(g_globals, text, false) != 0) {
        const std::vector<ModbusOperation> kept = table.List();
        Require(kept.size() == 1 && kept[0] == marker);
        return;
    }
    const std::vector<ModbusOperation> loaded = table.List();
    Require(loaded.size() <= COperationsTable::kMaxKey);
    for (const ModbusOperation& record : loaded) {
        // Every key lies between 1 and kMaxKey, and Find returns the same record.
        Require(record.operation >= 1 && record.operation <= COperationsTable::kMaxKey);
        ModbusOperation found;
        Require(table.Find(record.operation, found) == 0 && found == record);
    }
    // Both output formats are tried.
    for (bool oldFormat : {false, true}) {
        std::string written;
        if (table.Save(g_globals, oldFormat, written) != 0)
            continue; // a type name that is neither built in nor user-defined
        COperationsTable reread;
        Require(reread.Load(g_globals, written, false) == 0);
        const std::vector<ModbusOperation> again = reread.List();
        Require(again.size() == loaded.size());
        for (size_t i = 0; i < again.size(); ++i)
            Require(SameAfterRewrite(again[i], loaded[i]));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_globals = CModbusGlobals::Create(nullptr);
    if (g_globals != nullptr)
        g_globals->Logger()->Open("/dev/null");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (g_globals == nullptr)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The raw bytes are tried first, then the text that the import preparation produces from them.
    Exercise(bytes);
    std::string text, refusal;
    if (DriverDataTypes::PrepareImportedText(bytes, text, refusal)) {
        Require(text.find('\0') == std::string::npos);
        // The prepared text has no NUL, and normalizing its line ends changes nothing unless it
        // starts with a newline.
        Require(DriverDataTypes::NormalizeLineEnds(text) == text || text[0] == '\n');
        Exercise(text);
    } else {
        // A refusal must say why.
        Require(!refusal.empty());
    }
    return 0;
}
