/*
 * Tells an RTU scanner how many bytes a request PDU has, from its function code and, where the
 * length depends on data, from its byte count. Fixed layouts give Known at once. Counted layouts
 * give NeedMore until the count byte has arrived. Functions not listed give Unknown.
 */
#include "request_length.h"

#include "function_codes.h"

namespace mbsim {

namespace {

PduLength Known(size_t bytes) { return {PduLength::Kind::Known, bytes}; }
PduLength NeedMore() { return {PduLength::Kind::NeedMore, 0}; }
PduLength Unknown() { return {PduLength::Kind::Unknown, 0}; }

// The length given by a byte count at `countAt` that counts the bytes after it.
PduLength Counted(ByteView pdu, size_t countAt)
{
    // The count byte itself has not arrived yet.
    if (pdu.size() <= countAt)
        return NeedMore();
    // Example: write multiple registers with a count of 4 at offset 5 gives 5 + 1 + 4 = 10 bytes.
    return Known(countAt + 1 + pdu[countAt]);
}

} // namespace

PduLength RequestPduLength(ByteView pdu)
{
    if (pdu.empty())
        return NeedMore();
    switch (pdu[0]) {
    case fc::kReadCoils:
    case fc::kReadDiscreteInputs:
    case fc::kReadHoldingRegisters:
    case fc::kReadInputRegisters:
    case fc::kWriteSingleCoil:
    case fc::kWriteSingleRegister:
    case fc::kDiagnostics:
        // The function code plus two 16-bit fields.
        return Known(5);
    case fc::kReadExceptionStatus:
    case fc::kGetCommEventCounter:
    case fc::kGetCommEventLog:
    case fc::kReportServerId:
        // The function code alone.
        return Known(1);
    case fc::kWriteMultipleCoils:
    case fc::kWriteMultipleRegisters:
        return Counted(pdu, 5);
    case fc::kReadFileRecord:
    case fc::kWriteFileRecord:
        return Counted(pdu, 1);
    case fc::kMaskWriteRegister:
        return Known(7);
    case fc::kReadWriteMultipleRegisters:
        return Counted(pdu, 9);
    case fc::kReadFifoQueue:
        return Known(3);
    case fc::kMeter:
        // The meter function needs its subfunction byte before its length can be told.
        if (pdu.size() < 2)
            return NeedMore();
        if (pdu[1] == fc::kMeterReset || pdu[1] == fc::kMeterResetMaxMin)
            return Known(3);
        if (pdu[1] == fc::kMeterReadRegisters)
            return Known(6);
        return Unknown();
    default:
        return Unknown();
    }
}

} // namespace mbsim
