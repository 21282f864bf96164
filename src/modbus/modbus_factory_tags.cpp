// The Modbus driver object's address hooks: normalisation of tags into linear areas for the
// host's block reads, the raw block tags made back from them, the cast of raw registers
// into tag values, the test for tags the cache may scan, and the tag browser.
#include <cwchar>
#include <string>
#include <vector>

#include "driver/tag_browser.h"
#include "log/driver_identity.h"
#include "log/log_categories.h"
#include "log/trace_text.h"
#include "modbus/error_history.h"
#include "modbus/function_request.h"
#include "modbus/modbus_factory.h"
#include "modbus/modbus_parameters.h"
#include "modbus/modbus_settings_check.h"
#include "modbus/parse_blob.h"
#include "types/data_type_casts.h"
#include "types/type_table.h"
#include "types/user_types_compiler.h"
#include "ui/ui_service.h"
#include "zolan/status.h"

using namespace ErrorEventServices;

namespace {

// The key of a linear area: slave (16-bit), read function, and a zero byte.
struct AreaKey {
    uint16_t slave;
    uint8_t function;
    uint8_t zero;
};
// The key's four bytes go raw to GetArea and GetAreaKey, so the struct must have no padding. The
// explicit zero byte leaves no byte unset, so the same slave and function always give the same
// key.
static_assert(sizeof(AreaKey) == 4, "area key layout");

// Widens each char to a wchar_t of the same value, without any multibyte decoding.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

} // namespace

// Maps a tag onto a linear area keyed by slave and read function, so the host can serve many tags
// with one block read. The result carries the start address, the register count and a cast code
// that ModbusCastAfterRead decodes later.
int32_t CModbusFactory::NormalizeAddress(IORequest* request, IIOAreaRegistry* areas, NormalizeResult* result)
{
    if (request == nullptr || result == nullptr)
        return ZE_POINTER;
    // These addresses return ZE_NOT_HANDLED and get no area.
    if (request->n1 == 0xFFFF || request->n2 == 9001 || request->n2 == 9999)
        return ZE_NOT_HANDLED;
    if (request->n2 == 0)
        return ZE_UNEXPECTED;
    // The operation number n2 is looked up in the shared table, which is loaded on first use.
    int32_t status = EnsureOperationsLoaded(false);
    if (Z_FAILED(status))
        return status;
    ModbusOperation op;
    status = ModbusGlobals()->Operations().Find(request->n2, op);
    if (Z_FAILED(status))
        return status;
    // Read functions outside 1 to 19 are not handled and get no area.
    if (op.readFunction < 1 || op.readFunction > 19)
        return ZE_NOT_HANDLED;
    const bool bits = op.readFunction == kReadCoils || op.readFunction == kReadDiscreteInputs;
    result->address = request->n4;
    if (!bits) {
        // Halves op.size and rounds up: size 4 gives 2, size 5 gives 3, and sizes up to 2 give 1.
        result->count = op.size < 3 ? 1u : static_cast<uint32_t>(op.size + 1) / 2;
        const uint32_t bitNumber = op.useBitMask != 0 ? request->n3 + 1u : 0u;
        // The low 16 bits hold the operation. The high 16 bits hold the bit number plus one, or
        // zero without a bit mask. For example, n2 = 40 and n3 = 5 with a mask give 0x00060028.
        result->castCode = (bitNumber << 16) | request->n2;
    }
    ModbusSettings& settings = ModbusGlobals()->Settings();
    // With the customised PDU size enabled, the effective size is written into the shared
    // settings, so later readers of Settings see it too.
    if (Store().GetFlag(modbus_param::kEnCustomizeMaxPDUSize, 0) != 0)
        settings.maxPduSize = modbus_settings::EffectiveMaxPduSize(Store());
    const uint32_t capacity =
        ModbusHelpers::GetFuncExtraBytes(this, settings.maxPduSize, static_cast<uint32_t>(op.readFunction));
    uint32_t maxSize;
    if (bits) {
        // 8 * capacity is always a multiple of 8, so the cap starts at 2008. Capacity 250 gives
        // 2000, capacity 251 gives 2000 instead of 2008, and capacity 100 gives 800.
        maxSize = 8 * capacity > 2007 ? 2000 : 8 * capacity;
    } else {
        // Under 4 bytes the block would hold fewer than two registers; the result is cleared and
        // the tag is not handled. Capacity 250 gives 125 registers.
        if (capacity < 4) {
            *result = NormalizeResult{};
            return ZE_NOT_HANDLED;
        }
        maxSize = capacity / 2;
    }
    // This is checked only after the sizes are filled in, so the partial result is cleared and a
    // failed call leaves it empty.
    if (areas == nullptr) {
        *result = NormalizeResult{};
        return ZE_POINTER;
    }
    AreaKey key{request->n1, static_cast<uint8_t>(op.readFunction), 0};
    // The registry returns the area number for this key, given the maximal block size; on failure
    // the whole result is cleared.
    status = areas->GetArea(&key, sizeof key, maxSize, &result->area);
    if (Z_FAILED(status))
        *result = NormalizeResult{};
    return status;
}

// Turns an area number and offset back into a raw block tag. The tag gets the slave in n1, zero in
// n2, the read function in n3 and the address cut to 16 bits in n4, plus a parse blob with the
// same values.
int32_t CModbusFactory::UnnormalizeAddress(uint32_t address, uint32_t area, IIOAreaRegistry* areas,
                                           TagParseRecord* record)
{
    if (areas == nullptr || record == nullptr)
        return ZE_POINTER;
    AreaKey key{};
    int32_t status = areas->GetAreaKey(area, &key, sizeof key);
    if (Z_FAILED(status))
        return status;
    // The blob is allocated before any record field is written, so an allocation failure leaves
    // the record unchanged.
    auto* blob = new (std::nothrow) SParseBlob(key.slave, key.function, static_cast<uint16_t>(address));
    if (blob == nullptr)
        return ZE_OUTOFMEMORY;
    record->n1 = key.slave;
    record->n2 = 0;
    record->n3 = key.function;
    record->n4 = static_cast<uint16_t>(address);
    record->parseBlob = blob;
    return ZS_OK;
}

// Wraps the cast with a trace that shows the raw value and either the cast value or the failing
// status.
int32_t CModbusFactory::CastAfterRead(HVALUE source, uint32_t size, uint32_t count, uint32_t castCode,
                                      HVALUE destination)
{
    if (source == 0 || destination == 0)
        return ZE_POINTER;
    int32_t status = ModbusCastAfterRead(source, size, count, castCode, destination);
    ztrace::ValueText from(source, ztrace::kNoPrefix | ztrace::kShortArrays);
    if (Z_FAILED(status)) {
        Log(zlog::SUPERBLOCK, "CAST AFTER READ (%u*%u;%08X) %s => FAILED (%08X)", size, count, castCode, from.c_str(),
            static_cast<uint32_t>(status));
    } else {
        ztrace::ValueText to(destination, ztrace::kNoPrefix | ztrace::kShortArrays);
        Log(zlog::SUPERBLOCK, "CAST AFTER READ (%u*%u;%08X) %s => %s", size, count, castCode, from.c_str(), to.c_str());
    }
    return status;
}

// a and b arrive as size and count from CastAfterRead; castCode is the code that NormalizeAddress
// built.
int32_t CModbusFactory::ModbusCastAfterRead(HVALUE source, uint32_t a, uint32_t b, uint32_t castCode,
                                            HVALUE destination)
{
    const uint16_t operation = static_cast<uint16_t>(castCode & 0xFFFF);
    ModbusOperation op;
    int32_t status = ModbusGlobals()->Operations().Find(operation, op);
    // An operation missing from the table is reported as a configuration error, because the cast
    // code named it at normalisation.
    if (Z_FAILED(status)) {
        ReportError(this, true, kConfiguration, "ERROR: invalid operation = %u!", operation);
        return status;
    }
    // The element count is the number of units over the units per element.
    if (b == 0)
        return ZE_INVALIDARG;
    ModbusRequest request;
    // a = 4 and b = 2 give 2 elements.
    request.count = static_cast<uint16_t>(a / b);
    request.frameOrder = op.frameOrder;
    request.swapBytes = op.byteOrder;
    request.swapWords = op.wordOrder;
    request.swapDWords = op.dwordOrder;
    request.typeName = op.type;
    request.size = op.size;
    request.readFunction = request.function = op.readFunction;
    request.bitNumber = static_cast<uint16_t>(castCode >> 16);
    // The destination becomes an array of that many values before any byte is converted.
    if (!hvMakeArray(destination, HV_HVAL, request.count))
        return ZE_UNEXPECTED;
    DataBuffer bytes;
    // A scalar source counts as one word.
    const uint16_t words = hvIsArray(source) ? hvGetCount(source) : 1;
    for (uint16_t i = 0; i < words; ++i) {
        uint16_t word = 0;
        hvGetElemU16(source, i, &word);
        // Each 16-bit word is split high byte first: 0x1234 becomes 0x12, then 0x34.
        bytes.AppendByte(static_cast<uint8_t>(word >> 8));
        bytes.AppendByte(static_cast<uint8_t>(word));
    }
    // Coil and discrete-input reads are cast as bits, whatever type the operation names.
    if (op.readFunction == kReadCoils || op.readFunction == kReadDiscreteInputs)
        request.typeName = "bit";
    DriverDataTypes::CModbusDataTypeCasts casts(ModbusGlobals());
    // bitNumber is zero when the operation uses no bit mask, and otherwise the tag's bit plus one.
    return casts.GetValue(request, bytes, destination, request.bitNumber, 0);
}

// Returns 1 when the cache may scan the tag and 0 otherwise. Only operations numbered below 501
// whose read function is 66, 67 or 68 qualify.
int32_t CModbusFactory::CanAdvise(IORequest* request)
{
    if (request == nullptr || request->n1 == 0xFFFF || request->n2 >= 501)
        return 0;
    if (Z_FAILED(EnsureOperationsLoaded(false)))
        return 0;
    ModbusOperation op;
    if (Z_FAILED(ModbusGlobals()->Operations().Find(request->n2, op)))
        return 0;
    if (op.readFunction != 66 && op.readFunction != 67 && op.readFunction != 68)
        return 0;
    // The slave number is recorded under the lock; the set keeps each slave once, however many
    // tags name it.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    pendingDevices_.insert(request->n1);
    return 1;
}

namespace {

std::wstring AddressText(uint32_t n1, uint32_t n2, uint32_t n3, uint32_t n4)
{
    return Wide(std::to_string(n1) + "." + std::to_string(n2) + "." + std::to_string(n3) + "." + std::to_string(n4));
}

} // namespace

// Fills the tag browser with one entry per operation. Settings, operations and user types are
// reloaded first, so the list matches the current configuration.
int32_t CModbusFactory::ImportDriverTags(IIOTagBrowser* browser)
{
    if (browser == nullptr)
        return ZE_POINTER;
    // Without a settings handle, the store keeps its current values.
    if (SettingsHandle() != 0)
        Store().LoadFromSettings(SettingsHandle());
    // With showErrors true, the table is reloaded even when already loaded and Load shows its
    // errors; any failure becomes ZE_UNEXPECTED.
    if (Z_FAILED(EnsureOperationsLoaded(true)))
        return ZE_UNEXPECTED;
    std::string text;
    Store().GetText(modbus_param::kUserTypesConfigFile, "", text);
    DriverDataTypes::UserTypesError error;
    // Structure types below need the compiled user types, so a compile error stops the browse with
    // a message box.
    if (Z_FAILED(DriverDataTypes::CompileUserTypes(ModbusGlobals(), text, error))) {
        zui::ShowMessage(this, zui::kError, zolan::kMessageCaption,
                         "Tag Browser failed due to an error parsing the user type config file: " + error.message +
                             ". Please verify the configuration of the User Defined Types!");
        return ZE_FAIL;
    }
    DriverDataTypes::CModbusDataTypeCasts casts(ModbusGlobals());
    for (const ModbusOperation& op : ModbusGlobals()->Operations().List()) {
        const uint8_t code = casts.TypeCodeFromName(op.type);
        // One unknown type name ends the whole browse; entries already added stay.
        if (code == DriverDataTypes::kUnknownType) {
            Log(zlog::DRIVER, "ERROR creating config file: invalid type \"%s\"", op.type.c_str());
            return ZE_FAIL;
        }
        DriverDataTypes::UserType structure;
        const bool isStructure = code == DriverDataTypes::kUserType;
        // A structure missing from the compiled types skips only this operation.
        if (isStructure && Z_FAILED(ModbusGlobals()->UserTypes().Lookup(op.type, structure))) {
            Log(zlog::DRIVER, "ERROR: type \"%s\" not found(6)!", op.type.c_str());
            continue;
        }
        // Operation 12 of type float gives Op12<float>.
        const std::wstring name = Wide("Op" + std::to_string(op.operation) + "<" + op.type + ">");
        // A missing read function marks the tag not readable and a missing write function marks it
        // not writable; both flags may apply.
        const uint32_t access =
            (op.readFunction == 0 ? ZACCESS_NOT_READABLE : 0u) | (op.writeFunction == 0 ? ZACCESS_NOT_WRITABLE : 0u);
        std::vector<std::wstring> elements;
        if (code == DriverDataTypes::kGEEvents) {
            elements = {L"PointId", L"PointStatus"};
        } else if (code == DriverDataTypes::kSPEvents) {
            elements = {L"EventType", L"EventAddress", L"Edge"};
        } else if (isStructure) {
            // Timestamp fields get no element. Unnamed fields are named by their position in the
            // structure, so the numbering can have gaps: Element0, then Element2 when field 1 is a
            // timestamp.
            for (size_t position = 0; position < structure.fields.size(); ++position) {
                if (structure.IsTimestamp(position))
                    continue;
                const std::string& field = structure.fields[position].name;
                elements.push_back(field.empty() ? Wide("Element" + std::to_string(position)) : Wide(field));
            }
        } else {
            // Plain types become a single tag at 1.<operation>.0.0, not a block.
            int32_t status = AddBrowserItem(browser, ZBROWSE_TAG, name, AddressText(1, op.operation, 0, 0), name,
                                            access, 0, nullptr);
            if (Z_FAILED(status))
                return status;
            continue;
        }
        const bool sp = code == DriverDataTypes::kSPEvents;
        // SP events use n1 1001 and n4 1. Structures use their default address when it is not
        // negative, and every other case uses 0.
        const uint32_t n4 = sp ? 1u : (isStructure && structure.defaultAddress >= 0 ? structure.defaultAddress : 0u);
        IIOTagBrowser* child = nullptr;
        // The element count goes with the block; a structure whose fields are all timestamps gives
        // a block with zero elements.
        int32_t status = AddBrowserItem(browser, ZBROWSE_BLOCK, name, AddressText(sp ? 1001 : 1, op.operation, 0, n4),
                                        name, access, static_cast<uint32_t>(elements.size()), &child);
        if (Z_FAILED(status))
            return status;
        if (child != nullptr) {
            // Element indices follow list order, not structure positions.
            for (size_t i = 0; i < elements.size(); ++i)
                AddBrowserItem(child, ZBROWSE_ELEMENT, elements[i], L"", L"", access, static_cast<uint32_t>(i),
                               nullptr);
            // The child browser from AddBrowserItem is released once its elements are added.
            child->Release();
        }
    }
    return ZS_OK;
}
