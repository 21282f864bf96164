// Fuzzes the user-types language with arbitrary texts: the tokens must cover the text
// exactly, the checking and the building callbacks must agree, a failed compilation must
// leave no types, and every compiled type must hold together and decode and encode
// values without overrunning anything.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/value_ref.h"
#include "hv.h"
#include "modbus/modbus_globals.h"
#include "core/data_buffer.h"
#include "types/data_type_casts.h"
#include "types/struct_layout.h"
#include "types/type_table.h"
#include "types/user_type_lexer.h"
#include "types/user_types_compiler.h"

namespace {

using namespace DriverDataTypes;

CModbusGlobals* g_globals = nullptr;

void Require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void CheckTokens(std::string_view text)
{
    UserTypeParser::Lexer lexer(text);
    size_t covered = 0;
    for (;;) {
        const UserTypeParser::Token token = lexer.Next();
        Require(token.end == covered + token.text.size() && token.end <= text.size());
        Require(token.text == text.substr(covered, token.text.size()));
        covered = token.end;
        if (token.kind == UserTypeParser::TokenKind::kEnd)
            break;
        Require(!token.text.empty());
    }
    Require(covered == text.size());
}

void CheckType(const UserType& type)
{
    Require(!type.name.empty() && type.name.size() <= kMaxUserTypeNameLength);
    // A structure may declare only its default address and have no fields.
    Require(type.registerOffsets.size() == type.fields.size());
    int32_t size = 0;
    for (size_t i = 0; i < type.fields.size(); ++i) {
        Require(type.registerOffsets[i] * 2 == size);
        Require(IsAllowedFieldType(type.fields[i].typeCode));
        size += type.FieldSize(i);
    }
    Require(type.totalSize == size && type.totalRegisters * 2 == size);
    Require(type.timestampIndex < int32_t(type.fields.size()));
    Require(type.defaultAddress >= -1 && type.defaultAddress <= 65535);
}

// Decodes and encodes a few requests of the type over bytes taken from the text.
void Exercise(const UserType& type, std::string_view text)
{
    const CModbusDataTypeCasts casts(g_globals);
    DataBuffer data;
    data.Append(text.data(), text.size() < 256 ? text.size() : 256);
    for (uint16_t structures = 0; structures < 3; ++structures) {
        ModbusRequest request;
        request.typeName = type.name;
        request.count = uint16_t(1 + text.size() % 9);
        request.structCount = structures;
        request.firstElement = structures == 0 ? uint16_t(text.size() % 5) : 0;
        request.swapBytes = text.size() & 1;
        request.function = 3;
        ValueRef value(hvCreate());
        casts.GetValue(request, data, value.Get(), 0, 0);
        request.function = 16;
        if (request.count != 1)
            request.firstElement = 0;
        DataBuffer out;
        ValueRef source(hvCreate());
        hvMakeArray(source.Get(), HV_HVAL, request.count);
        if (casts.SetData(request, source.Get(), out, 0) == 0)
            Require(out.Length() == 2 * size_t(StructRegisterCount(type, request)));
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
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckTokens(text);

    UserTypesError checked, compiled;
    const int32_t checkStatus = CheckUserTypes(g_globals, text, checked);
    const int32_t compileStatus = CompileUserTypes(g_globals, text, compiled);
    Require((checkStatus == 0) == (compileStatus == 0));
    CUserTypes& types = g_globals->UserTypes();
    if (compileStatus != 0) {
        Require(checked.message == compiled.message && checked.position == compiled.position);
        Require(!compiled.message.empty() && compiled.position <= text.size());
        Require(types.Count() == 0);
        return 0;
    }
    for (const std::string& name : types.Names()) {
        UserType type;
        Require(types.Lookup(name, type) == 0 && type.name == name);
        CheckType(type);
        // A structure named like a built-in type is shadowed by it: requests of that name
        // are of the built-in type.
        if (BuiltInTypeCode(name) == kUnknownType)
            Exercise(type, text);
    }
    return 0;
}
