/*
 * Frames Modbus requests as ':', hexadecimal character pairs, an optional LRC pair and CR LF, and
 * reads answers back two characters per byte. DecodePair also maps CR LF to kTerminator, so the
 * end of a frame reads like one more byte. BuildFrame appends the slave field and the PDU through
 * inherited helpers, then computes the LRC from the bytes that the pairs already written stand
 * for. ReceiveFrame skips ahead to ':' and reads the header through an inherited helper. It then
 * reads the LRC and terminator pairs and compares the LRC when verification is on.
 */
#include "modbus/modbus_ascii_layer.h"

#include "log/log_categories.h"
#include "modbus/crc.h"
#include "modbus/error_history.h"
#include "zolan/status.h"

namespace ModbusLayer {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

int HexValue(uint8_t c)
{
    // Lower-case digits are accepted on receipt even though only upper case is sent.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

bool CModbusASCIILayer::DecodePair(uint8_t first, uint8_t second, uint8_t& byte)
{
    // CR LF is tested first, since neither character is a hexadecimal digit.
    if (first == '\r' && second == '\n') {
        byte = kTerminator;
        return true;
    }
    int high = HexValue(first), low = HexValue(second);
    if (high < 0 || low < 0)
        return false;
    byte = static_cast<uint8_t>((high << 4) | low);
    return true;
}

int32_t CModbusASCIILayer::AppendByte(uint8_t byte, DataBuffer& frame)
{
    // The high nibble goes first, so 3Ah becomes '3', 'A'.
    frame.AppendByte(static_cast<uint8_t>(kDigits[byte >> 4]));
    frame.AppendByte(static_cast<uint8_t>(kDigits[byte & 0x0F]));
    return frame.HasError() ? ZE_OUTOFMEMORY : ZS_OK;
}

int32_t CModbusASCIILayer::AppendData(const DataBuffer& data, DataBuffer& frame)
{
    // Per-byte results are not checked; the buffer's error flag is checked once at the end.
    for (size_t i = 0; i < data.Length(); ++i)
        AppendByte(data.At(i), frame);
    return frame.HasError() ? ZE_OUTOFMEMORY : ZS_OK;
}

uint8_t CModbusASCIILayer::SentPduByte(const DataBuffer& copy, size_t index)
{
    uint8_t byte = 0;
    // Byte index n stands for characters 2n and 2n+1. An index past the last whole pair, or a pair
    // that does not decode, gives 0.
    if (index >= copy.Length() / 2 || !DecodePair(copy.At(2 * index), copy.At(2 * index + 1), byte))
        return 0;
    return byte;
}

int32_t CModbusASCIILayer::InvalidCharacter()
{
    ReportError(this, true, ErrorEventServices::kProtocol, "ERROR: invalid ASCII character received!");
    return ZE_INVALIDARG;
}

int32_t CModbusASCIILayer::ReceiveByte(uint8_t* byte)
{
    DataBuffer pair;
    int32_t status = ReadChannel(pair, 2);
    if (Z_FAILED(status))
        return ReportReceiveFailure(status);
    return DecodePair(pair.At(0), pair.At(1), *byte) ? ZS_OK : InvalidCharacter();
}

int32_t CModbusASCIILayer::ReceiveBytes(DataBuffer& buffer, int32_t count)
{
    if (count <= 0)
        return ReportReceiveFailure(ZE_INVALIDARG);
    DataBuffer characters;
    // Each byte arrives as two characters, so twice count characters are read at once.
    int32_t status = ReadChannel(characters, static_cast<uint32_t>(count) * 2);
    if (Z_FAILED(status))
        return ReportReceiveFailure(status);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t byte;
        if (!DecodePair(characters.At(2 * static_cast<size_t>(i)), characters.At(2 * static_cast<size_t>(i) + 1), byte))
            return InvalidCharacter();
        // Bytes go into the caller's buffer as they are decoded. An invalid pair stops the loop
        // with the earlier bytes already appended.
        buffer.AppendByte(byte);
    }
    return ZS_OK;
}

int32_t CModbusASCIILayer::BuildFrame(const FunctionRequest& request, const DataBuffer* data, DataBuffer& frame)
{
    frame.AppendByte(':');
    int32_t status = AppendSlaveField(request.slave, frame);
    if (Z_SUCCEEDED(status))
        status = AppendPdu(request, data, frame);
    if (Z_SUCCEEDED(status) && checksumEnabled_) {
        // The LRC covers the bytes that the character pairs after ':' stand for.
        uint8_t sum = 0;
        // Starting at 1 skips ':', and i + 1 < length takes only whole pairs. For ":0103" the
        // bytes 01h and 03h sum to 4, so "FC" is appended.
        for (size_t i = 1; i + 1 < frame.Length(); i += 2) {
            uint8_t byte = 0;
            DecodePair(frame.At(i), frame.At(i + 1), byte);
            sum = static_cast<uint8_t>(sum + byte);
        }
        status = AppendByte(static_cast<uint8_t>(-sum), frame);
    }
    // CR LF is appended even after a failure, and status keeps the first failure.
    frame.AppendByte('\r');
    frame.AppendByte('\n');
    if (Z_SUCCEEDED(status) && frame.HasError())
        status = ZE_OUTOFMEMORY;
    return status;
}

int32_t CModbusASCIILayer::BuildWriteFrame(const FunctionRequest& request, const DataBuffer& data, DataBuffer& frame)
{
    return BuildFrame(request, &data, frame);
}

int32_t CModbusASCIILayer::BuildReadFrame(const FunctionRequest& request, DataBuffer& frame)
{
    return BuildFrame(request, nullptr, frame);
}

int32_t CModbusASCIILayer::FindPrefix()
{
    // Up to kPrefixAttempts characters are read and discarded while looking for ':'.
    for (int read = 0; read < kPrefixAttempts; ++read) {
        uint8_t byte;
        int32_t status = ReadDirect(&byte);
        if (Z_FAILED(status))
            return ReportReceiveFailure(status);
        if (byte == ':')
            return ZS_OK;
    }
    Log(zlog::DRIVER, "ERROR: failed to read prefix!");
    return ZE_FAIL;
}

int32_t CModbusASCIILayer::ReceiveFrame(DataBuffer& answer, DataBuffer&)
{
    BeginReceive();
    DataBuffer frame;
    int32_t status = FindPrefix();
    if (Z_SUCCEEDED(status))
        status = ReceiveHeader(frame, answer, false);
    if (Z_SUCCEEDED(status) && checksumEnabled_) {
        uint8_t lrc = 0, terminator = 0;
        status = ReceiveByte(&lrc);
        if (Z_SUCCEEDED(status)) {
            // The LRC is appended to the frame, so the check below sums every byte but the last
            // and compares the result with the last.
            frame.AppendByte(lrc);
            status = ReceiveByte(&terminator);
        }
        if (Z_SUCCEEDED(status)) {
            // A wrong terminator only logs a warning; the frame is still accepted.
            if (terminator != kTerminator)
                Log(zlog::DRIVER, "Warning: invalid termination (%02Xh)!", terminator);
            if (verifyChecksum_ && Lrc(frame.Data(), frame.Length() - 1) != frame.At(frame.Length() - 1)) {
                ReportError(this, true, ErrorEventServices::kProtocol, "ERROR: checksum error!");
                status = ZE_FAIL;
            }
        }
    }
    SilenceAfter(status);
    return status;
}

} // namespace ModbusLayer
