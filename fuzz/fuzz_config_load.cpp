// Fuzzes the parameter store with value trees built from the input bytes: loading them as
// settings, saving and reloading, dumping, and applying them as a parameter array. The
// store must never crash, must keep no reference to a value it was handed, and must
// release every value it held when it goes away.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "config/config_data.h"
#include "core/io_globals.h"
#include "hv.h"

namespace {

// Reads the input bytes in order; past the end every read gives 0.
class ByteReader {
public:
    // Keeps a pointer to the caller's bytes without copying them, so the bytes must outlive the
    // reader.
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool AtEnd() const { return position_ >= size_; }
    // Past the end it returns 0 and does not advance, so every decoder below stays within size_
    // and still gets a definite value.
    uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
    // Big-endian. Bytes 01 02 03 04 give 0x01020304. With only 0xAB left, the missing bytes read
    // as 0, giving 0xAB000000.
    uint32_t U32()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | Byte();
        return value;
    }
    std::string Text(size_t maxLength)
    {
        std::string text;
        // The length runs from 0 to maxLength. For example, maxLength 40 and a byte of 45 give 45
        // % 41 = 4.
        const size_t length = maxLength > 0 ? Byte() % (maxLength + 1) : 0;
        // It stops when the input runs out, so the text can be shorter than the length chosen.
        for (size_t i = 0; i < length && !AtEnd(); ++i) {
            const char c = static_cast<char>(Byte());
            // The text reaches the store through c_str(), where an embedded NUL would end it
            // early, so NUL becomes 'x'.
            text.push_back(c != '\0' ? c : 'x');
        }
        return text;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// Names that reach the store's special paths: the legacy renames, the different spellings
// of one name, the header text, a name that needs no letters folded.
const char* const kNames[] = {
    "IO.TimeoutMs",
    "io.timeoutms",
    "IO.msTimeout",
    "IO.RecoverPeriod",
    "IO.RecoverPeriodSec",
    "IO.Log.Enable",
    "IO.Serial.DelayBefore",
    "IO.RAS.CommandTimeout",
    "0",
    "",
    CConfigData::kHeader,
};

// Element 0 of the settings array is picked from these: the store's own header first, then two
// other texts.
const char* const kHeaders[] = {CConfigData::kHeader, "generic config data v1.00", "Generic Config Data v1.0"};

// Builds values from the bytes and remembers every handle it made.
class TreeBuilder {
public:
    explicit TreeBuilder(ByteReader& reader) : reader_(reader) {}

    // The settings form, sometimes with a wrong header and misplaced elements.
    HVALUE Settings()
    {
        // From 1 to 48 elements. With 1, the array holds only element 0, the header slot.
        const uint16_t count = static_cast<uint16_t>(1 + reader_.Byte() % 48);
        HVALUE array = Make();
        hvMakeArray(array, HV_HVAL, count);
        // Bytes below 200 put a header text in element 0, chosen by header % 3. Higher bytes put a
        // value tree there instead, which the store must cope with.
        const uint8_t header = reader_.Byte();
        if (header < 200)
            hvSetElemStr(array, 0, kHeaders[header % std::size(kHeaders)]);
        else
            SetElement(array, 0, Value(1));
        for (uint16_t i = 1; i < count && !reader_.AtEnd(); ++i) {
            // For even i the && stops before reading a byte, so only odd indexes use one. Odd
            // slots mostly get names and even slots get values, forming the name/value pairs that
            // Exercise counts.
            if (i % 2 == 1 && reader_.Byte() < 220)
                hvSetElemStr(array, i, Name().c_str());
            else
                SetElement(array, i, Value(1));
        }
        return array;
    }

    HVALUE Value(unsigned depth)
    {
        // The handle is made even when the budget is spent, but it stays unfilled. This caps the
        // work for one input at 4000 filled values, however deep the nesting goes.
        HVALUE value = Make();
        if (value == 0 || budget_ == 0)
            return value;
        --budget_;
        const uint8_t kind = reader_.Byte();
        // kind % 12 picks the form, and kind >= 240 (16 of 256 bytes) also sets a quality below.
        // Case 0 leaves the value as created.
        switch (kind % 12) {
        case 0:
            break;
        case 1:
            // Zero half of the time, so the zero edge is common.
            hvSetU32(value, reader_.Byte() < 128 ? 0 : reader_.U32());
            break;
        case 2:
            hvSetI32(value, static_cast<int32_t>(reader_.U32()));
            break;
        case 3: {
            double real = 0;
            const uint32_t high = reader_.U32();
            const uint32_t low = reader_.U32();
            // Any 64-bit pattern becomes the double, so NaN, infinities and denormals occur.
            const uint64_t bits = (static_cast<uint64_t>(high) << 32) | low;
            std::memcpy(&real, &bits, sizeof real);
            hvSetR64(value, real);
            break;
        }
        case 4:
            hvSetStr(value, reader_.Text(40).c_str());
            break;
        case 5:
            hvSetStr(value, Name().c_str());
            break;
        case 6:
        // Two cases lead to value arrays, which makes nesting twice as likely as any other form.
        case 7:
            MakeValueArray(value, depth);
            break;
        case 8:
            MakeStringArray(value);
            break;
        case 9:
            MakeNumberArray(value);
            break;
        case 10:
            MakeList(value, depth);
            break;
        default:
            // Case 11: the 32 bits are cut to their low 16.
            hvSetU16(value, static_cast<uint16_t>(reader_.U32()));
            break;
        }
        if (kind >= 240)
            hvSetQuality(value, reader_.Byte());
        return value;
    }

    // Each non-null handle that Make created, in creation order. The fuzzer drops its reference to
    // each after Exercise.
    const std::vector<HVALUE>& Made() const { return made_; }

private:
    // Deep enough to pass the store's nesting limit, which long inputs reach.
    static constexpr unsigned kMaxDepth = CConfigData::kMaxArrayNesting + 4;

    // A null handle is not recorded, so later release checks only touch real handles.
    HVALUE Make()
    {
        HVALUE value = hvCreate();
        if (value != 0)
            made_.push_back(value);
        return value;
    }

    // Bytes below 160 pick a fixed name (pick % 11). Higher bytes give arbitrary text of up to 24
    // characters.
    std::string Name()
    {
        const uint8_t pick = reader_.Byte();
        if (pick < 160)
            return kNames[pick % std::size(kNames)];
        return reader_.Text(24);
    }

    void SetElement(HVALUE array, uint16_t index, HVALUE element) { hvSetElemValue(array, index, element); }

    void MakeValueArray(HVALUE value, unsigned depth)
    {
        // A single element nests cheaply, so deep trees come from short inputs too.
        const uint8_t shape = reader_.Byte();
        // A shape below 64 gives 1 element. Otherwise it gives shape % 9, so 70 gives 7. At
        // kMaxDepth the count is 0, which ends the recursion.
        const uint16_t count = depth >= kMaxDepth ? 0 : static_cast<uint16_t>(shape < 64 ? 1 : shape % 9);
        hvMakeArray(value, HV_HVAL, count);
        for (uint16_t i = 0; i < count && !reader_.AtEnd(); ++i) {
            // Bytes below 100 put a name string in the element. Otherwise a nested value one level
            // deeper goes there.
            if (reader_.Byte() < 100)
                hvSetElemStr(value, i, Name().c_str());
            else
                SetElement(value, i, Value(depth + 1));
        }
    }

    void MakeStringArray(HVALUE value)
    {
        // 0 to 8 strings. Even indexes get names and odd indexes get arbitrary text.
        const uint16_t count = static_cast<uint16_t>(reader_.Byte() % 9);
        hvMakeArray(value, HV_STR, count);
        for (uint16_t i = 0; i < count && !reader_.AtEnd(); ++i)
            hvSetElemStr(value, i, (i % 2 == 0 ? Name() : reader_.Text(16)).c_str());
    }

    void MakeNumberArray(HVALUE value)
    {
        static const uint8_t kTypes[] = {HV_I8, HV_U8, HV_I16, HV_U16, HV_I32, HV_U32, HV_R32, HV_R64, HV_TIME};
        // The element type comes from kTypes and the count runs from 0 to 5. Time elements get 32
        // seconds bits and a second part of byte % 1000. The other types are all set through
        // hvSetElemU32 with any 32-bit value.
        const uint8_t type = kTypes[reader_.Byte() % std::size(kTypes)];
        const uint16_t count = static_cast<uint16_t>(reader_.Byte() % 6);
        hvMakeArray(value, type, count);
        for (uint16_t i = 0; i < count && !reader_.AtEnd(); ++i) {
            if (type == HV_TIME)
                hvSetElemTime(value, i, HVTIME{reader_.U32(), reader_.Byte() % 1000u});
            else
                hvSetElemU32(value, i, reader_.U32());
        }
    }

    void MakeList(HVALUE value, unsigned depth)
    {
        hvMakeArray(value, HV_LIST, 0);
        // 0 to 3 entries, none at kMaxDepth, each one level deeper.
        const unsigned count = depth >= kMaxDepth ? 0 : reader_.Byte() % 4;
        for (unsigned i = 0; i < count && !reader_.AtEnd(); ++i)
            hvListAppend(value, Value(depth + 1));
    }

    ByteReader& reader_;
    std::vector<HVALUE> made_;
    // Shared by the whole tree. Value decrements it once for each value it fills.
    unsigned budget_ = 4000;
};

// A refused hvAddRef counts as released. When it succeeds, the extra reference is dropped again,
// so the check itself does not change the count.
bool IsReleased(HVALUE value)
{
    if (!hvAddRef(value))
        return true;
    hvRelease(value);
    return false;
}

// The handles are collected while the store is alive, so the caller can check them after the store
// is gone.
std::vector<HVALUE> HeldValues(const CConfigData& store)
{
    std::vector<HVALUE> held;
    store.ForEach([&](const std::string&, HVALUE value) { held.push_back(value); });
    return held;
}

// Kept in ForEach order, so comparing two lists also compares the order.
std::vector<std::string> Names(const CConfigData& store)
{
    std::vector<std::string> names;
    store.ForEach([&](const std::string& name, HVALUE) { names.push_back(name); });
    return names;
}

// __builtin_trap stops the process at once, and the fuzzer records that as a crash.
void Require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Set once in LLVMFuzzerInitialize and shared by every input. It stays null if creation failed.
CIOGlobals* g_globals = nullptr;

void Exercise(HVALUE tree, std::vector<HVALUE>& storeValues)
{
    CConfigData store(g_globals);
    const int loaded = store.LoadFromSettings(tree);
    // A load either succeeds or leaves the store empty.
    Require(loaded == 1 || store.Count() == 0);
    // Each entry takes a name and a value element, so a 7-element array (header plus 3 pairs) can
    // give at most 3 entries.
    Require(store.Count() <= hvGetCount(tree) / 2);

    HVALUE saved = hvCreate();
    const int savedOk = store.SaveToSettings(saved);
    Require(savedOk == 1);
    // The header plus a name and a value per entry: 3 entries give 7 elements.
    Require(hvGetCount(saved) == 2 * store.Count() + 1);

    CConfigData reloaded(g_globals);
    // What was saved must load again, with the same names in the same order.
    Require(reloaded.LoadFromSettings(saved) == 1);
    Require(Names(reloaded) == Names(store));
    reloaded.DumpConfiguration();

    // When the rename reports a change, the old name must be gone.
    if (RenameLegacyParameters(reloaded))
        Require(!reloaded.Contains("IO.msTimeout"));

    std::string error;
    std::vector<std::string> namesSet;
    const int applied = reloaded.ApplyParameterArray(tree, error, namesSet);
    // A failed apply must explain itself in error.
    Require(applied == 1 || !error.empty());
    for (const std::string& name : namesSet)
        Require(reloaded.Contains(name.c_str()));
    reloaded.DumpConfiguration();

    // Copied out before both stores are destroyed at the end of this function. The caller then
    // checks that they released these handles.
    for (HVALUE value : HeldValues(store))
        storeValues.push_back(value);
    for (HVALUE value : HeldValues(reloaded))
        storeValues.push_back(value);
    hvRelease(saved);
    // saved had only the reference from hvCreate, so after this release it must be gone, which
    // shows that neither store kept it.
    Require(IsReleased(saved));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Created once for the whole run. The log goes to /dev/null so that inputs produce no output.
    g_globals = CIOGlobals::Create(nullptr);
    if (g_globals != nullptr)
        g_globals->Logger()->Open("/dev/null");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (g_globals == nullptr)
        return 0;
    ByteReader reader(data, size);
    TreeBuilder builder(reader);
    // A first byte below 160 builds the settings form. Other values build a single arbitrary value
    // tree.
    const HVALUE tree = reader.Byte() < 160 ? builder.Settings() : builder.Value(0);

    std::vector<HVALUE> storeValues;
    Exercise(tree, storeValues);

    // Neither store kept a reference to the input, and both released what they held.
    for (HVALUE value : storeValues)
        Require(IsReleased(value));
    // Once the builder drops its own references, every value it made must be gone. A value still
    // alive means something still holds it.
    for (HVALUE value : builder.Made())
        hvRelease(value);
    for (HVALUE value : builder.Made())
        Require(IsReleased(value));
    return 0;
}
