/*
 * Works out, for each internal function code, how many data bytes fit in one PDU, whether the
 * function carries bits, its data kind, and the bytes per element of that kind.
 */
#include "core/io_api.h"
#include "modbus/error_history.h"
#include "modbus/function_request.h"

namespace ModbusHelpers {

uint32_t GetFuncExtraBytes(const CIOApi* context, uint32_t a, uint32_t f)
{
    switch (f) {
    // These functions carry fixed-size data whatever the PDU size.
    case kWriteSingleCoil:
    case kWriteSingleRegister:
        return 2;
    case kReadExceptionStatus:
        return 1;
    case kResetMeter:
    case kResetMaxMinMemory:
        return 0;
    default:
        break;
    }
    uint32_t header;
    switch (f) {
    case kReadCoils:
    case kReadDiscreteInputs:
    case kReadHoldingRegisters:
    case kReadInputRegisters:
    case kReadMeterRegisters:
        header = 1;
        break;
    case kWriteMultipleCoils:
    case kWriteMultipleRegisters:
        header = 5;
        break;
    case kReadFileRecord:
        header = 3;
        break;
    case kWriteFileRecord:
        header = 8;
        break;
    default:
        ReportError(context, true, ErrorEventServices::kInternal,
                    "GetFuncExtraBytes unexpected ERROR: invalid function %u", f);
        // An unknown function gets header 255, so any PDU size below 256 gives no room.
        header = 255;
        break;
    }
    // A PDU size too small for the header leaves no room at all (rather than wrapping).
    if (a < header + 1)
        return 0;
    // The extra 1 is the function code byte. With a 253-byte PDU, a register read has 251 bytes of
    // room, rounded down to 250 for whole registers, while a coil read keeps all 251.
    uint32_t room = a - header - 1;
    return IsBitFunction(f) ? room : room & ~1u;
}

bool IsBitFunction(uint32_t f)
{
    return f == kReadCoils || f == kReadDiscreteInputs || f == kWriteSingleCoil || f == kWriteMultipleCoils;
}

uint32_t DataKindOf(uint32_t f)
{
    switch (f) {
    case kWriteSingleCoil:
        return kDataSingleCoil;
    case kReadCoils:
    case kReadDiscreteInputs:
    case kWriteMultipleCoils:
        return kDataBits;
    case kReadExceptionStatus:
    case kResetMeter:
    case kResetMaxMinMemory:
        return kDataNone;
    default:
        return kDataRegisters;
    }
}

double BytesPerElement(uint32_t dataKind)
{
    switch (dataKind) {
    case kDataBits:
        // One byte holds eight bits.
        return 0.125;
    case kDataSingleCoil:
    case kDataRegisters:
        return 2;
    default:
        return 0;
    }
}

} // namespace ModbusHelpers
