// From a tag to a Modbus request: address validation, the request built from the tag and
// its operation, and the check of the request against the protocol's limits.
#include <algorithm>
#include <cmath>

#include "modbus/error_history.h"
#include "modbus/modbus_host.h"
#include "modbus/parse_blob.h"
#include "types/function_codes.h"
#include "types/struct_layout.h"
#include "types/type_table.h"
#include "zolan/status.h"

using namespace ErrorEventServices;

namespace {

int32_t Invalid(const CIOApi* context, const char* format, uint32_t value = 0)
{
    ReportError(context, true, kConfiguration, format, value);
    return ZE_INVALIDARG;
}

bool IsSoeFunction(int32_t f) { return f == 66 || f == 67 || f == 68; }

} // namespace

bool CModbusHost::IsUserType(const ModbusRequest& request) const
{
    const uint8_t code = request.typeResolved ? request.typeCode : casts_.TypeCodeFromName(request.typeName);
    return code == DriverDataTypes::kUserType;
}

void CModbusHost::ResolveType(ModbusRequest& request, uint8_t code) const
{
    request.typeResolved = false;
    if (code == DriverDataTypes::kUnknownType)
        return;
    double registers;
    if (code == DriverDataTypes::kUserType) {
        registers = RegistersPerElement(request);
    } else if (request.typeName == "bit" || request.typeName == "Multibit") {
        registers = 1;
    } else {
        // The size a built-in name has, as its look-up by name gives it.
        int32_t size = DriverDataTypes::BuiltInTypeSize(code);
        if (size <= 0)
            size = request.size;
        registers = size / 2.0;
    }
    request.typeCode = code;
    request.registersPerElement = registers;
    request.typeResolved = true;
}

uint16_t CModbusHost::DefaultSlave(uint16_t n1) const
{
    const ModbusSettings& s = ModbusGlobals()->Settings();
    if (!s.cmsAddressing && (n1 == kDefaultSlaveTag || s.useDefaultSlaveAddress))
        return s.defaultSlaveAddress;
    return n1;
}

int32_t CModbusHost::ValidateAddress(const IORequest& record)
{
    const ModbusSettings& s = ModbusGlobals()->Settings();
    const uint16_t n2 = record.n2;
    if (n2 == kTagWaitSilence)
        return ZS_OK;
    if (n2 == 0)
        return ZE_INVALIDARG;
    const bool special = n2 == kTagExceptionStatus || n2 == kTagErrorHistory;
    if (!((n2 >= 1 && n2 <= 500) || n2 == kTagExceptionStatus || (n2 == kTagErrorHistory && errorHistoryEnabled_)))
        return Invalid(this, "ERROR: invalid n2!");
    if (!(s.useDefaultSlaveAddress && record.n1 == kDefaultSlaveTag)) {
        if (!s.cmsAddressing && record.n1 != kDefaultSlaveTag && record.n1 % 1000 >= 256)
            return Invalid(this, "ERROR: invalid n1!");
        if (s.cmsAddressing && record.n1 == 0xFFFF)
            return Invalid(this, "ERROR: invalid n1 - %u is a reserved address!", 0xFFFF);
    }
    // The special tags put nothing on the wire, so the address rule of data addressed from 1
    // (N4 - 1 would wrap) does not concern them.
    if (s.addressedFrom1 && record.n4 == 0 && !special)
        return Invalid(this, "ERROR: invalid n4 = 0 (address cannot be zero when using 'elements addressed from 1')!");
    return ZS_OK;
}

int32_t CModbusHost::BuildRequest(const IORequest& record, bool write, ModbusRequest& out)
{
    out = ModbusRequest{};
    out.count = record.count;
    out.startAddress = record.n4;
    out.firstElement = record.element;
    if (record.version >= 5 && record.parseBlob != nullptr) {
        const SParseBlob* blob = SParseBlob::From(record.parseBlob);
        if (blob == nullptr) {
            ReportError(this, true, kInternal, "Internal IN Pointer Error - please contact the Varnex support!");
            return ZE_POINTER;
        }
        out.slave = blob->slave;
        out.startAddress = blob->startAddress;
        const int32_t f = blob->function;
        const bool bits = ModbusHelpers::IsBitFunction(static_cast<uint32_t>(f));
        out.typeName = bits ? "bit" : "word";
        out.size = DriverDataTypes::BuiltInTypeSize(bits ? DriverDataTypes::kBit : DriverDataTypes::kWord);
        const bool read = (f >= 0 && f <= 4) || f == 7 || f == 20 || f == 63 || IsSoeFunction(f);
        (read ? out.readFunction : out.writeFunction) = f;
        out.function = f;
        ResolveType(out, bits ? DriverDataTypes::kBit : DriverDataTypes::kWord);
        return ZS_OK;
    }
    ModbusOperation op;
    uint8_t code = DriverDataTypes::kUnknownType;
    int32_t status = ModbusGlobals()->Operations().Find(record.n2, &ModbusGlobals()->UserTypes(), op, code);
    if (Z_FAILED(status)) {
        ReportError(this, true, kConfiguration, "Error: invalid n2 - no Modbus Operation = %u configured!", record.n2);
        return status;
    }
    out.frameOrder = op.frameOrder;
    out.swapBytes = op.byteOrder;
    out.swapWords = op.wordOrder;
    out.swapDWords = op.dwordOrder;
    out.slave = DefaultSlave(record.n1);
    out.typeName = op.type;
    out.size = op.size;
    out.readFunction = op.readFunction;
    out.writeFunction = op.writeFunction;
    out.function = write ? op.writeFunction : op.readFunction;
    // A name that is no type is looked up here as well, for its report.
    if (code == DriverDataTypes::kUnknownType)
        code = casts_.TypeCodeFromName(op.type);
    const bool userType = code == DriverDataTypes::kUserType;
    if (op.readFunction == 20 || op.readFunction == 67 || op.writeFunction == 21)
        out.fileNumber = record.n3;
    if (op.readFunction == 68 || userType)
        out.structCount = record.n3;
    if (op.useBitMask != 0 && op.readFunction != 68 && !userType)
        out.bitNumber = static_cast<uint16_t>(record.n3 + 1);
    if (out.function == kWriteMultipleCoils) {
        out.typeName = "Multibit";
        code = DriverDataTypes::kMultibit;
    } else if (out.function == kReadCoils || out.function == kReadDiscreteInputs ||
               out.function == kWriteSingleCoil) {
        out.typeName = "bit";
        code = DriverDataTypes::kBit;
    }
    ResolveType(out, code);
    return ZS_OK;
}

double CModbusHost::RegistersPerElement(const ModbusRequest& request) const
{
    if (request.typeResolved)
        return request.registersPerElement;
    if (request.typeName == "bit" || request.typeName == "Multibit")
        return 1;
    int32_t size = casts_.TypeSizeFromName(request.typeName);
    if (size <= 0)
        size = request.size;
    return size / 2.0;
}

void CModbusHost::RequestRange(const ModbusRequest& request, uint64_t& start, uint64_t& quantity) const
{
    const uint64_t structures = request.structCount != 0 ? request.structCount : 1;
    DriverDataTypes::UserType type;
    if (IsUserType(request) && Z_SUCCEEDED(ModbusGlobals()->UserTypes().Lookup(request.typeName, type))) {
        start = request.startAddress + uint64_t{DriverDataTypes::StructStartRegister(type, request.firstElement)};
        // A read takes that many structures. A write carries the elements of its value once,
        // whatever the structure count, and its quantity must be the registers it carries.
        const bool read = request.function != 0 && DriverDataTypes::IsValidReadFunction(request.function);
        quantity = uint64_t{DriverDataTypes::StructRegisterCount(type, request)} * (read ? structures : 1);
        return;
    }
    // A negative size from the operations file counts as none rather than wrapping.
    const double perElement = std::max(0.0, RegistersPerElement(request));
    if (request.typeResolved) {
        // A resolved type takes a whole number of bytes per element (twice its registers),
        // so the registers follow in whole numbers: the same as the rounding below.
        const uint64_t bytes = static_cast<uint64_t>(perElement * 2);
        const uint64_t first = bytes * request.firstElement / 2;
        const uint64_t last = (bytes * (uint64_t{request.firstElement} + request.count) + 1) / 2;
        start = request.startAddress + first;
        quantity = (last - first) * structures;
        return;
    }
    // The registers that hold elements first to first + count - 1: with elements of an odd
    // number of bytes, the first may begin in the middle of a register and the last end in
    // the middle of another.
    const double from = std::floor(perElement * request.firstElement);
    const double to = std::ceil(perElement * (double(request.firstElement) + request.count));
    start = request.startAddress + static_cast<uint64_t>(from);
    quantity = static_cast<uint64_t>(to - from) * structures;
}

uint32_t CModbusHost::LeadingBytes(const ModbusRequest& request, const FunctionRequest& f) const
{
    if (ModbusHelpers::IsBitFunction(f.function) || IsUserType(request))
        return 0;
    const double wanted = request.startAddress + RegistersPerElement(request) * request.firstElement;
    const long skip = std::lround((wanted - f.startAddress) * 2);
    return skip > 0 ? static_cast<uint32_t>(skip) : 0;
}

FunctionRequest CModbusHost::MakeFunctionRequest(const ModbusRequest& request) const
{
    FunctionRequest f;
    f.slave = request.slave;
    f.function = static_cast<uint32_t>(request.function);
    f.dataKind = ModbusHelpers::DataKindOf(f.function);
    f.reverseData = static_cast<uint32_t>(request.frameOrder);
    f.bitNumber = request.bitNumber;
    f.fileNumber = request.fileNumber;
    uint64_t start = 0, quantity = 0;
    RequestRange(request, start, quantity);
    // The request check refuses requests whose range does not fit into 16 bits.
    f.startAddress = static_cast<uint16_t>(start);
    f.quantity = static_cast<uint16_t>(quantity);
    return f;
}

// A request must lie within the 65536 addresses of its table: cut to 16 bits, its start
// address would wrap to 0 and its quantity lose its high bits, and the slave would be
// read or written at addresses nobody asked for.
int32_t CModbusHost::CheckRange(const ModbusRequest& r, uint32_t function)
{
    // Functions without data have no range; file records have a length but no address range.
    if (function == kReadExceptionStatus || function == kResetMeter || function == kResetMaxMinMemory)
        return ZS_OK;
    uint64_t start = 0, quantity = 0;
    RequestRange(r, start, quantity);
    const char* unit = ModbusHelpers::IsBitFunction(function) ? "bits" : "registers";
    // A request for nothing would only draw an exception from the slave (or, written, put a
    // frame without data on the wire): it is refused here.
    if (quantity == 0) {
        ReportError(this, true, kConfiguration, "ERROR: request of 0 %s (nothing to read or write)!", unit);
        return ZE_INVALIDARG;
    }
    if (quantity > 0xFFFF) {
        ReportError(this, true, kConfiguration,
                    "ERROR: request of %llu %s is too large (at most 65535 in one request)!",
                    static_cast<unsigned long long>(quantity), unit);
        return ZE_INVALIDARG;
    }
    if (function == kReadFileRecord || function == kWriteFileRecord)
        return ZS_OK;
    // Addressed from 1, the framing layer sends address - 1: the addresses run from 1 to 65536.
    const uint64_t first = ModbusGlobals()->Settings().addressedFrom1 ? 1 : 0;
    const uint64_t last = first + 0xFFFF;
    if (start < first || start + quantity > last + 1) {
        ReportError(this, true, kConfiguration,
                    "ERROR: request of %llu %s from address %llu goes beyond the address range %llu to %llu!",
                    static_cast<unsigned long long>(quantity), unit, static_cast<unsigned long long>(start),
                    static_cast<unsigned long long>(first), static_cast<unsigned long long>(last));
        return ZE_INVALIDARG;
    }
    return ZS_OK;
}

int32_t CModbusHost::CheckRequest(const ModbusRequest& r, bool write)
{
    const int32_t function = write ? r.writeFunction : r.readFunction;
    if (IsSoeFunction(r.readFunction))
        return Invalid(this, "ERROR: operation not supported for this tag!");
    if (write && r.writeFunction == 0)
        return Invalid(this, "ERROR: operation does not allow writting!");
    if (!write && r.readFunction == 0)
        return Invalid(this, "ERROR: operation does not allow reading!");
    const bool statusByte = !write && r.readFunction == kReadExceptionStatus;
    if (!write && r.slave == 0)
        return Invalid(this, "ERROR: invalid slave address (broadcast is not supported in read commands)!");
    if (!statusByte) {
        if ((r.typeName == "byte" || r.typeName == "char" || r.typeName == "int8") && r.count % 2 != 0)
            return Invalid(this,
                           "ERROR: trying to access a 8 bit data type with %u elements -> 8 bit data must be accessed "
                           "in pairs (see note in the driver manual)!",
                           r.count);
        const double perElement = RegistersPerElement(r);
        if (write && !ModbusHelpers::IsBitFunction(static_cast<uint32_t>(r.writeFunction)) &&
            perElement != std::floor(perElement)) {
            ReportError(this, true, kConfiguration,
                        "ERROR: trying to write an odd number of bytes (data type size = %.f)! Bytes must be written "
                        "in pairs (see note in the driver manual).",
                        perElement * 2);
            return ZE_INVALIDARG;
        }
    }
    if (r.bitNumber != 0) {
        if (write)
            return Invalid(this, "ERROR: bit mask enabled operations cannot be used for writing!");
        if (function != kReadHoldingRegisters && function != kReadInputRegisters)
            return Invalid(this, "ERROR: bit mask can only be used with modbus functions 3 and 4!");
    }
    if (r.readFunction == kReadExceptionStatus && !write && r.count > 1)
        return Invalid(this, "ERROR trying to read %u elements: modbus function 07 can only read one status byte!",
                       r.count);
    const bool bits = ModbusHelpers::IsBitFunction(static_cast<uint32_t>(function));
    const uint32_t needed = bits ? 1 : 2;
    const uint32_t maxPdu = ModbusGlobals()->Settings().maxPduSize;
    if (ModbusHelpers::GetFuncExtraBytes(this, maxPdu, static_cast<uint32_t>(function)) < needed &&
        ModbusHelpers::GetFuncExtraBytes(this, 253, static_cast<uint32_t>(function)) >= needed) {
        ReportError(this, true, kConfiguration, "ERROR: PDU size too small to %s %s! Please verify the PDU limit.",
                    write ? "write" : "read", bits ? "bits" : "registers");
        return ZE_INVALIDARG;
    }
    if (!write && Z_FAILED(CheckStructureList(r)))
        return ZE_INVALIDARG;
    return CheckRange(r, static_cast<uint32_t>(function));
}

// A read with a structure count gives a list cut at structure boundaries: from an element
// inside a structure the list would hold one more, misaligned part, which the decoder
// refuses. The read is refused here, before it goes on the wire.
int32_t CModbusHost::CheckStructureList(const ModbusRequest& r)
{
    DriverDataTypes::UserType type;
    if (r.structCount == 0 || !IsUserType(r) ||
        Z_FAILED(ModbusGlobals()->UserTypes().Lookup(r.typeName, type)))
        return ZS_OK;
    const uint32_t k = type.DataFieldCount();
    if (k == 0 || r.firstElement % k == 0)
        return ZS_OK;
    ReportError(this, true, kConfiguration,
                "ERROR: a structure count needs a first element at the start of a structure (element %u, %u "
                "elements per structure)!",
                unsigned(r.firstElement), unsigned(k));
    return ZE_INVALIDARG;
}

void CModbusHost::SetContext(const IORequest& record, const ModbusRequest& request)
{
    const uint16_t blockValue = (record.service & ZSVC_BLOCK) != 0 ? record.blockSize : 0;
    if (record.version >= 5 && record.parseBlob != nullptr)
        reporter_.SetRequestContext(request.slave, 0, static_cast<uint16_t>(request.function), request.startAddress,
                                    blockValue);
    else
        reporter_.SetRequestContext(request.slave, record.n2, record.n3, record.n4, blockValue);
}
