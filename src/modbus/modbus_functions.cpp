/*
 * Implements the Modbus function objects the framing layer drives for one request. BuildRequest
 * writes the request PDU through the layer's AppendByte. GetPDUDataField pulls the answer's data
 * field from the layer and copies every byte into the frame buffer too. CheckResponse compares
 * that field with the sent PDU, read back through SentPduByte. Shared helpers cover 16-bit
 * big-endian fields, byte-counted answers, exact lengths and echoes. MakeFunction maps an internal
 * code to its object; codes 61 to 63 send kSubFunctionCode and the code less kSubFunctionOffset
 * instead of their own code.
 */
#include "modbus/modbus_functions.h"

#include <new>

#include "modbus/error_history.h"
#include "modbus/modbus_layer.h"
#include "zolan/status.h"

namespace ModbusLayer {

using ErrorEventServices::kException;
using ErrorEventServices::kProtocol;

// ---- shared parts

int32_t CModbusFunction::BuildRequest(const FunctionRequest& request, DataBuffer& frame)
{
    // The base writes only the function byte; functions with no request fields use it as is.
    return Layer()->AppendByte(static_cast<uint8_t>(request.function), frame);
}

int32_t CModbusFunction::Append16(uint16_t value, DataBuffer& frame)
{
    // Big-endian: 0x1234 goes out as 0x12 then 0x34, and the low byte is skipped if the high one
    // fails.
    int32_t status = Layer()->AppendByte(static_cast<uint8_t>(value >> 8), frame);
    return Z_FAILED(status) ? status : Layer()->AppendByte(static_cast<uint8_t>(value), frame);
}

uint16_t CModbusFunction::SentWord(const DataBuffer& sentPdu, size_t at)
{
    // Byte 0 of the sent PDU is the function code, so in a five-byte read request the word at 3 is
    // the quantity.
    return static_cast<uint16_t>((Layer()->SentPduByte(sentPdu, at) << 8) | Layer()->SentPduByte(sentPdu, at + 1));
}

int32_t CModbusFunction::Fail(int32_t errorClass, const char* message)
{
    ReportError(this, true, errorClass, "%s", message);
    return ZE_FAIL;
}

int32_t CModbusFunction::ReadCounted(DataBuffer& data, DataBuffer& frame, bool countInData)
{
    uint8_t count = 0;
    int32_t status = Layer()->ReceiveByte(&count);
    if (Z_FAILED(status))
        return status;
    // The count joins the frame before it is checked, so the frame of a failing answer still holds
    // it.
    frame.AppendByte(count);
    if (count == 0)
        return Fail(kProtocol, "ERROR: byte count = 0! Received PDU has no data field!");
    if (countInData)
        data.AppendByte(count);
    // Only the bytes read here are copied to the frame, so a count or earlier content already in
    // data is not copied twice.
    size_t start = data.Length();
    status = Layer()->ReceiveBytes(data, count);
    if (Z_FAILED(status))
        return status;
    frame.Append(data.Data() + start, data.Length() - start);
    return ZS_OK;
}

int32_t CModbusFunction::CheckLength(const DataBuffer& data, uint32_t expected)
{
    if (data.Length() == expected)
        return ZS_OK;
    ReportError(this, true, kProtocol, "ERROR: invalid byte count received (expected=%u, received=%u)", expected,
                static_cast<uint32_t>(data.Length()));
    return ZE_FAIL;
}

int32_t CModbusFunction::CheckEcho(const DataBuffer& data, const DataBuffer& sentPdu)
{
    // Data byte i is compared with sent byte i + 1, because the data field starts after the
    // function code that begins the sent PDU.
    for (size_t i = 0; i < data.Length(); ++i) {
        uint8_t sent = Layer()->SentPduByte(sentPdu, i + 1);
        if (data.At(i) != sent) {
            ReportError(this, true, kProtocol,
                        "ERROR: PDU received does not match PDU sent (%u\xBA"
                        " byte - %02Xh != %02Xh)!",
                        static_cast<uint32_t>(i + 1), data.At(i), sent);
            return ZE_FAIL;
        }
    }
    return ZS_OK;
}

// ---- reads: 1, 2, 3, 4 and 63

int32_t CMBF_ReadBits::BuildRequest(const FunctionRequest& request, DataBuffer& frame)
{
    // Function, start address and quantity, each 16-bit value high byte first.
    const uint8_t pdu[5] = {static_cast<uint8_t>(request.function), static_cast<uint8_t>(request.startAddress >> 8),
                            static_cast<uint8_t>(request.startAddress), static_cast<uint8_t>(request.quantity >> 8),
                            static_cast<uint8_t>(request.quantity)};
    return Layer()->AppendBytes(pdu, sizeof pdu, frame);
}

int32_t CMBF_ReadBits::GetPDUDataField(DataBuffer& data, DataBuffer& frame) { return ReadCounted(data, frame, false); }

int32_t CMBF_ReadBits::CheckResponse(const DataBuffer& data, const DataBuffer& sentPdu)
{
    // One bit per coil, rounded up to whole bytes: 10 coils need 2 bytes, 16 need 2 and 17 need 3.
    return CheckLength(data, (static_cast<uint32_t>(SentWord(sentPdu, 3)) + 7) / 8);
}

int32_t CMBF_ReadRegisters::CheckResponse(const DataBuffer& data, const DataBuffer& sentPdu)
{
    // Two bytes per register: 3 registers need 6.
    return CheckLength(data, 2u * SentWord(sentPdu, 3));
}

int32_t CMBF_ReadABBMGE::BuildRequest(const FunctionRequest& request, DataBuffer& frame)
{
    // The PDU starts with kSubFunctionCode and then the internal code less kSubFunctionOffset, so
    // start and quantity sit one byte later than in plain reads.
    int32_t status = Layer()->AppendByte(kSubFunctionCode, frame);
    if (Z_SUCCEEDED(status))
        status = Layer()->AppendByte(static_cast<uint8_t>(request.function - kSubFunctionOffset), frame);
    if (Z_SUCCEEDED(status))
        status = Append16(request.startAddress, frame);
    if (Z_SUCCEEDED(status))
        status = Append16(request.quantity, frame);
    return status;
}

int32_t CMBF_ReadABBMGE::CheckResponse(const DataBuffer& data, const DataBuffer& sentPdu)
{
    // The quantity is at byte 4 because of the extra sub-function byte; each register takes two
    // bytes.
    return CheckLength(data, 2u * SentWord(sentPdu, 4));
}

// ---- writes answered by an echo: 5, 6, 15, 16

int32_t CMBF_WriteEchoed::GetPDUDataField(DataBuffer& data, DataBuffer& frame)
{
    // The answer after the function code is a fixed four bytes, read as one byte and then three.
    uint8_t first = 0;
    int32_t status = Layer()->ReceiveByte(&first);
    if (Z_FAILED(status))
        return status;
    data.AppendByte(first);
    status = Layer()->ReceiveBytes(data, 3);
    if (Z_FAILED(status))
        return status;
    // The four bytes just read are the last four of data, whatever data held before.
    frame.Append(data.Data() + data.Length() - 4, 4);
    return ZS_OK;
}

int32_t CMBF_WriteEchoed::CheckResponse(const DataBuffer& data, const DataBuffer& sentPdu)
{
    // The answer must repeat the four sent bytes after the function code exactly.
    return CheckEcho(data, sentPdu);
}

int32_t CMBF_WriteSingleCoil::BuildRequest(const FunctionRequest& request, DataBuffer& frame)
{
    // Function byte and address only; the data bytes are not part of what BuildRequest writes.
    int32_t status = CModbusFunction::BuildRequest(request, frame);
    return Z_FAILED(status) ? status : Append16(request.startAddress, frame);
}

int32_t CMBF_WriteSingleReg::BuildRequest(const FunctionRequest& request, DataBuffer& frame)
{
    int32_t status = CModbusFunction::BuildRequest(request, frame);
    return Z_FAILED(status) ? status : Append16(request.startAddress, frame);
}

int32_t CMBF_WriteMultiple::BuildRequest(const FunctionRequest& request, DataBuffer& frame)
{
    int32_t status = CModbusFunction::BuildRequest(request, frame);
    if (Z_SUCCEEDED(status))
        status = Append16(request.startAddress, frame);
    if (Z_SUCCEEDED(status))
        status = Append16(request.quantity, frame);
    // Byte count of the data that follows. Coils pack eight to a byte and registers take two bytes
    // each, so 10 coils give 2 and 10 registers give 20.
    const uint8_t count = request.dataKind == kDataBits ? static_cast<uint8_t>((request.quantity + 7) / 8)
                                                        : static_cast<uint8_t>(request.quantity * 2);
    // The count is written only if the address and quantity went out.
    if (Z_SUCCEEDED(status))
        status = Layer()->AppendByte(count, frame);
    return status;
}

// ---- 7

int32_t CMBF_ReadExcStatus::BuildRequest(const FunctionRequest& request, DataBuffer& frame)
{
    // Function 7 has no request fields.
    return CModbusFunction::BuildRequest(request, frame);
}

int32_t CMBF_ReadExcStatus::GetPDUDataField(DataBuffer& data, DataBuffer& frame)
{
    uint8_t status = 0;
    int32_t result = Layer()->ReceiveByte(&status);
    if (Z_FAILED(result))
        return result;
    data.AppendByte(status);
    frame.AppendByte(status);
    return ZS_OK;
}

// The single status byte is accepted without a check.
int32_t CMBF_ReadExcStatus::CheckResponse(const DataBuffer&, const DataBuffer&) { return ZS_OK; }

// ---- 20

int32_t CMBF_ReadFileRec::BuildRequest(const FunctionRequest& request, DataBuffer& frame)
{
    int32_t status = CModbusFunction::BuildRequest(request, frame);
    if (Z_SUCCEEDED(status))
        status = Layer()->AppendByte(0x07, frame);
    if (Z_SUCCEEDED(status))
        status = Layer()->AppendByte(0x06, frame);
    if (Z_SUCCEEDED(status))
        status = Append16(request.fileNumber, frame);
    if (Z_SUCCEEDED(status))
        status = Append16(request.startAddress, frame);
    if (Z_SUCCEEDED(status))
        status = Append16(request.quantity, frame);
    return status;
}

int32_t CMBF_ReadFileRec::GetPDUDataField(DataBuffer& data, DataBuffer& frame)
{
    uint8_t header[3];
    for (uint8_t& b : header) {
        int32_t status = Layer()->ReceiveByte(&b);
        if (Z_FAILED(status))
            return status;
        frame.AppendByte(b);
    }
    // The header holds the response length, the file length and the reference type; the reference
    // type goes to the frame but is not checked.
    const uint8_t responseLength = header[0], fileLength = header[1];
    // The response length covers the file length byte plus the file data. For 2 registers, the
    // file length is 5 and the response length 6.
    if (responseLength != fileLength + 1) {
        ReportError(this, true, kProtocol,
                    "GetPDUDataField ERROR: Resp length and file length do not match (%u \\ %u)!", responseLength,
                    fileLength);
        return ZE_FAIL;
    }
    // A file length of 1 (the reference type alone) or 0 carries no data.
    if (fileLength <= 1)
        return Fail(kProtocol, "ERROR: byte count = 0! Received PDU has no data field!");
    size_t start = data.Length();
    // fileLength - 1 leaves out the reference type already read, so a file length of 5 gives 4
    // data bytes.
    int32_t status = Layer()->ReceiveBytes(data, fileLength - 1);
    if (Z_FAILED(status))
        return status;
    frame.Append(data.Data() + start, data.Length() - start);
    return ZS_OK;
}

int32_t CMBF_ReadFileRec::CheckResponse(const DataBuffer& data, const DataBuffer& sentPdu)
{
    // The record length is the word at byte 7 of the sent PDU, after the function, byte count,
    // reference type, file and record; each register takes two bytes.
    return CheckLength(data, 2u * SentWord(sentPdu, 7));
}

// ---- 21

int32_t CMBF_WriteFileRecords::BuildRequest(const FunctionRequest& request, DataBuffer& frame)
{
    int32_t status = CModbusFunction::BuildRequest(request, frame);
    if (Z_SUCCEEDED(status))
        status = Layer()->AppendByte(static_cast<uint8_t>(request.quantity * 2 + 7), frame);
    if (Z_SUCCEEDED(status))
        status = Layer()->AppendByte(0x06, frame);
    if (Z_SUCCEEDED(status))
        status = Append16(request.fileNumber, frame);
    if (Z_SUCCEEDED(status))
        status = Append16(request.startAddress, frame);
    if (Z_SUCCEEDED(status))
        status = Append16(request.quantity, frame);
    return status;
}

int32_t CMBF_WriteFileRecords::GetPDUDataField(DataBuffer& data, DataBuffer& frame)
{
    // The count stays in the data so CheckEcho compares it with the request length byte sent after
    // the function code.
    return ReadCounted(data, frame, true);
}

int32_t CMBF_WriteFileRecords::CheckResponse(const DataBuffer& data, const DataBuffer& sentPdu)
{
    return CheckEcho(data, sentPdu);
}

// ---- 61, 62

int32_t CMBF_MeterReset::BuildRequest(const FunctionRequest& request, DataBuffer& frame)
{
    // Sends kSubFunctionCode, then the code less kSubFunctionOffset, then a fixed 0x01 byte.
    int32_t status = Layer()->AppendByte(kSubFunctionCode, frame);
    if (Z_SUCCEEDED(status))
        status = Layer()->AppendByte(static_cast<uint8_t>(request.function - kSubFunctionOffset), frame);
    if (Z_SUCCEEDED(status))
        status = Layer()->AppendByte(0x01, frame);
    return status;
}

int32_t CMBF_MeterReset::GetPDUDataField(DataBuffer& data, DataBuffer& frame)
{
    uint8_t status = 0;
    int32_t result = Layer()->ReceiveByte(&status);
    if (Z_FAILED(result))
        return result;
    data.AppendByte(status);
    frame.AppendByte(status);
    // A non-zero status byte is reported as a device exception and fails the read.
    if (status != 0) {
        ReportError(this, true, kException, "GetPDUDataField ERROR: ABB Meter status byte not zero (status = %08X)!",
                    status);
        return ZE_FAIL;
    }
    return ZS_OK;
}

int32_t CMBF_MeterReset::CheckResponse(const DataBuffer& data, const DataBuffer&)
{
    // Repeats the status test on the stored byte; GetPDUDataField puts exactly one byte in data
    // before it succeeds.
    return data.At(0) == 0 ? ZS_OK : ZE_FAIL;
}

// ---- creation

std::unique_ptr<CModbusFunction> MakeFunction(CModbusGlobals* globals, uint32_t code, CModbusLayer* layer)
{
    // Unknown codes and failed allocations both give an empty unique_ptr, with no error code.
    CModbusFunction* f = nullptr;
    switch (code) {
    case 1:
        f = new (std::nothrow) CMBF_ReadCoil(globals, code, layer);
        break;
    case 2:
        f = new (std::nothrow) CMBF_ReadDiscInput(globals, code, layer);
        break;
    case 3:
        f = new (std::nothrow) CMBF_ReadHoldingRegister(globals, code, layer);
        break;
    case 4:
        f = new (std::nothrow) CMBF_ReadInputReg(globals, code, layer);
        break;
    case 5:
        f = new (std::nothrow) CMBF_WriteSingleCoil(globals, code, layer);
        break;
    case 6:
        f = new (std::nothrow) CMBF_WriteSingleReg(globals, code, layer);
        break;
    case 7:
        f = new (std::nothrow) CMBF_ReadExcStatus(globals, code, layer);
        break;
    case 15:
        f = new (std::nothrow) CMBF_WriteMultCoil(globals, code, layer);
        break;
    case 16:
        f = new (std::nothrow) CMBF_WriteMultipleRegister(globals, code, layer);
        break;
    case 20:
        f = new (std::nothrow) CMBF_ReadFileRec(globals, code, layer);
        break;
    case 21:
        f = new (std::nothrow) CMBF_WriteFileRecords(globals, code, layer);
        break;
    case 61:
        f = new (std::nothrow) CMBF_ResetABBMeter(globals, code, layer);
        break;
    case 62:
        f = new (std::nothrow) CMBF_ResetABBMaxMinMemory(globals, code, layer);
        break;
    case 63:
        f = new (std::nothrow) CMBF_ReadABBMGE(globals, code, layer);
        break;
    default:
        break;
    }
    return std::unique_ptr<CModbusFunction>(f);
}

} // namespace ModbusLayer
