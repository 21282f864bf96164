/*
 * Turns a list of operation records into the operations text the parser reads, with one keyword
 * line per field. Each record's type is resolved before its lines are written. The whole text is
 * built in a local string that replaces text only after every record has been written, so an
 * unknown type leaves text untouched.
 */
#include "types/operations_writer.h"

#include <string>

#include "types/function_codes.h"
#include "types/type_table.h"
#include "types/user_types.h"

namespace DriverDataTypes {
namespace {

void AppendLine(std::string& text, const char* keyword, const std::string& value)
{
    text += keyword;
    text += '\t';
    text += value;
    text += '\n';
}

std::string Decimal(long long value) { return std::to_string(value); }

std::string ReadCode(int32_t code)
{
    // Only kAbbFunctionBase + 3 as a read code, and kAbbFunctionBase + 1 or + 2 as a write code,
    // are written as "65", a tab and the sub-function; other codes are written as plain numbers.
    if (code == kAbbFunctionBase + 3)
        return "65\t3";
    return Decimal(code);
}

std::string WriteCode(int32_t code)
{
    if (code == kAbbFunctionBase + 1 || code == kAbbFunctionBase + 2)
        return "65\t" + Decimal(code - kAbbFunctionBase);
    return Decimal(code);
}

bool TypeText(const std::string& type, bool oldFormat, const CUserTypes* userTypes, std::string& out)
{
    // Built-in names are checked before user types, as in the table's lookup. The old format
    // writes the numeric code and the new one writes the canonical name for that code.
    const uint8_t code = BuiltInTypeCode(type);
    if (code != kUnknownType) {
        out = oldFormat ? Decimal(code) : TypeNameFromCode(code);
        return true;
    }
    if (userTypes != nullptr && userTypes->Contains(type)) {
        out = type;
        return true;
    }
    return false;
}

} // namespace

bool WriteOperationsText(const std::vector<ModbusOperation>& operations, bool oldFormat, const CUserTypes* userTypes,
                         std::string& text, OperationsWriteError& error)
{
    std::string out = "[Functions]\n";
    std::string type;
    for (const ModbusOperation& op : operations) {
        if (!TypeText(op.type, oldFormat, userTypes, type)) {
            error.type = op.type;
            return false;
        }
        AppendLine(out, "Function:", Decimal(op.operation));
        AppendLine(out, "Read:", ReadCode(op.readFunction));
        AppendLine(out, "Write:", WriteCode(op.writeFunction));
        AppendLine(out, "Type:", type);
        // Size and the orders are written as 16-bit values: a size of -1 comes out as 65535, and
        // 70000 as 4464.
        AppendLine(out, "Size:", Decimal(static_cast<uint16_t>(op.size)));
        AppendLine(out, "FrameOrder:", Decimal(static_cast<uint16_t>(op.frameOrder)));
        AppendLine(out, "ByteOrder:", Decimal(static_cast<uint16_t>(op.byteOrder)));
        AppendLine(out, "WordOrder:", Decimal(static_cast<uint16_t>(op.wordOrder)));
        AppendLine(out, "DWordOrder:", Decimal(static_cast<uint16_t>(op.dwordOrder)));
        // Written only when nonzero, since the reader leaves useBitMask at 0 when the line is
        // absent.
        if (op.useBitMask != 0)
            AppendLine(out, "UseBitMask:", Decimal(op.useBitMask));
    }
    out += "[End]\n";
    text.swap(out);
    return true;
}

} // namespace DriverDataTypes
