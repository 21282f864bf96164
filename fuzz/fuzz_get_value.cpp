// Fuzzes the conversions: GetValue over arbitrary bytes with arbitrary types, sizes, swap
// options, bit numbers, counts and start offsets, then SetData of what was decoded. They
// must never read or write outside their buffers, and a decoded value must hold the count.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "config/value_ref.h"
#include "hv.h"
#include "modbus/modbus_globals.h"
#include "core/data_buffer.h"
#include "types/data_type_casts.h"
#include "types/type_table.h"
#include "types/user_types_compiler.h"

namespace {

using namespace DriverDataTypes;

// Set once at start-up. When it is null every input is skipped.
CModbusGlobals* g_globals = nullptr;

// Built-in names, the four structures compiled at start-up, an unknown name, an upper-case
// spelling of word, and an empty name.
const char* const kTypeNames[] = {
    "bit",      "char",   "byte",   "int8",    "int16",     "int32",    "word",    "dword",   "float",
    "float_GE", "double", "string", "BCD",     "GE_events", "Multibit", "GenTime", "Sp_time", "SP_events",
    "UTC64d",   "UTC32",  "Meter",  "Stamped", "Events",    "Only",     "nosuch",  "WORD",    "",
};

// Sizes around the edges: none, odd, the string limits, BCD's sizes, negative, large.
const int32_t kSizes[] = {0, 1, 2, 3, 4, 5, 8, 253, 254, 255, 256, -1, 1000, 0x7FFFFFFF};

void Require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
    uint16_t U16() { return uint16_t(Byte() << 8 | Byte()); }
    // Points at the unread bytes, or at data_ + size_ with RestSize() 0 once everything is read.
    const uint8_t* Rest() const { return data_ + (position_ < size_ ? position_ : size_); }
    size_t RestSize() const { return position_ < size_ ? size_ - position_ : 0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_globals = CModbusGlobals::Create(nullptr);
    if (g_globals == nullptr)
        return 0;
    g_globals->Logger()->Open("/dev/null");
    UserTypesError error;
    // Compiles the structures named in kTypeNames so that those names resolve. The error is
    // ignored.
    CompileUserTypes(g_globals,
                     "struct Meter { word a; dword b; float c; BCD d; }\n"
                     "struct Stamped { timestamp = GenTime; GenTime t; dword d; double x; }\n"
                     "struct Events { Sp_time s; UTC64d u; float_GE f; UTC32 x; int16 i; int32 j; "
                     "timestamp = Sp_time; }\n"
                     "struct Only { timestamp = UTC32; }\n",
                     error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (g_globals == nullptr)
        return 0;
    Reader reader(input, size);
    ModbusRequest request;
    request.typeName = kTypeNames[reader.Byte() % std::size(kTypeNames)];
    const uint8_t sizePick = reader.Byte();
    // Picks below 128 take an edge size from kSizes. The others give sizePick - 200, from -72 to
    // 55.
    request.size = sizePick < 128 ? kSizes[sizePick % std::size(kSizes)] : int32_t(sizePick) - 200;
    // Bits 1, 2 and 4 set the swaps. 8 reads a bit number. 16 sets a structure count of 0–4. 32
    // sets a first element. 64 picks function 16 instead of 3. 128 makes the array too small.
    const uint8_t options = reader.Byte();
    request.swapBytes = options & 1;
    request.swapWords = options & 2;
    request.swapDWords = options & 4;
    request.bitNumber = options & 8 ? reader.Byte() : 0;
    // The count runs from 0 to 599.
    request.count = reader.U16() % 600;
    request.structCount = options & 16 ? reader.Byte() % 5 : 0;
    request.firstElement = options & 32 ? reader.U16() : 0;
    request.function = options & 64 ? 16 : 3;
    // The start offset is nonzero only when a byte of 200 or more comes up, 56 of 256 values.
    const uint32_t start = reader.Byte() < 200 ? 0 : reader.U16();

    DataBuffer data;
    // Every byte not yet read becomes the register data.
    data.Append(reader.Rest(), reader.RestSize());
    const CModbusDataTypeCasts casts(g_globals);

    ValueRef value(hvCreate());
    // Sometimes an array too small for the count, to see that the refusal is clean.
    hvMakeArray(value.Get(), HV_HVAL, options & 128 ? uint16_t(request.count / 2) : request.count);
    const int32_t decoded = casts.GetValue(request, data, value.Get(), request.bitNumber, start);
    // When GetValue returns 0 for a built-in type name, the value must hold at least count
    // elements, even if it was made with only half that.
    if (decoded == 0 && BuiltInTypeCode(request.typeName) != kUnknownType)
        Require(hvGetCount(value.Get()) >= request.count);

    DataBuffer out;
    const int32_t encoded = casts.SetData(request, value.Get(), out, request.firstElement);
    // SetData must not return a positive result, and out must carry no error.
    Require(encoded <= 0);
    Require(!out.HasError());
    return 0;
}
