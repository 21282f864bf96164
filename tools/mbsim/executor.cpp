/*
 * Carries out one request PDU on a slave's tables and files. Execute picks a handler by function
 * code. Each handler checks the PDU's size, quantity and values first and then whether every
 * addressed cell exists, and only then reads or writes. A malformed request gives an illegal-value
 * exception, a range that touches an undefined cell gives an illegal-address exception, and an
 * unknown function or meter sub-function gives an illegal-function exception. Because every check
 * comes before any change, a refused write leaves the data as it was. Writes answer with the
 * request or its first five bytes.
 */
#include "executor.h"

#include "function_codes.h"

namespace mbsim {

namespace {

Bytes IllegalFunction(uint8_t function) { return ExceptionPdu(function, fc::kIllegalFunction); }
Bytes IllegalAddress(uint8_t function) { return ExceptionPdu(function, fc::kIllegalDataAddress); }
Bytes IllegalValue(uint8_t function) { return ExceptionPdu(function, fc::kIllegalDataValue); }

Bytes ReadBits(const Cells& cells, ByteView pdu)
{
    const uint8_t function = pdu[0];
    // The PDU must hold exactly the function byte and two 16-bit fields: 5 bytes.
    if (pdu.size() != 5)
        return IllegalValue(function);
    const uint16_t start = BigEndian16(pdu, 1);
    const uint16_t quantity = BigEndian16(pdu, 3);
    if (quantity < 1 || quantity > fc::kMaxReadBits)
        return IllegalValue(function);
    if (!cells.Covers(start, quantity))
        return IllegalAddress(function);
    // The bits are packed into (quantity + 7) / 8 bytes, least significant bit first. For example,
    // 10 coils give 2 bytes, and coil start+9 lands in bit 1 of the second byte.
    Bytes answer{function, static_cast<uint8_t>((quantity + 7) / 8)};
    answer.resize(2 + answer[1], 0);
    for (uint16_t i = 0; i < quantity; ++i) {
        if (cells.Get(static_cast<uint16_t>(start + i)) != 0)
            answer[2 + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    }
    return answer;
}

// Function 3 and 4 (header 1 byte), the meter read (header 2 bytes: 41h and the sub-function).
Bytes ReadRegisters(const Cells& cells, ByteView pdu, size_t header)
{
    const uint8_t function = pdu[0];
    if (pdu.size() != header + 4)
        return IllegalValue(function);
    const uint16_t start = BigEndian16(pdu, header);
    const uint16_t quantity = BigEndian16(pdu, header + 2);
    if (quantity < 1 || quantity > fc::kMaxReadRegisters)
        return IllegalValue(function);
    if (!cells.Covers(start, quantity))
        return IllegalAddress(function);
    // The answer repeats the request's header, then a byte count of 2 per register, then the
    // values high byte first. For example, 3 registers give count 6 and 6 data bytes.
    Bytes answer(pdu.begin(), pdu.begin() + static_cast<long>(header));
    answer.push_back(static_cast<uint8_t>(quantity * 2));
    for (uint16_t i = 0; i < quantity; ++i)
        AppendBigEndian16(answer, cells.Get(static_cast<uint16_t>(start + i)));
    return answer;
}

Bytes WriteSingleCoil(Cells& coils, ByteView pdu)
{
    const uint8_t function = pdu[0];
    if (pdu.size() != 5)
        return IllegalValue(function);
    const uint16_t address = BigEndian16(pdu, 1);
    const uint16_t value = BigEndian16(pdu, 3);
    // The value is checked before the address, so an undefined coil with a bad value is reported
    // as a value error. The cell stores 1 or 0.
    if (value != fc::kCoilOn && value != fc::kCoilOff)
        return IllegalValue(function);
    if (!coils.Covers(address, 1))
        return IllegalAddress(function);
    coils.Set(address, value == fc::kCoilOn ? 1 : 0);
    return Bytes(pdu.begin(), pdu.end());
}

Bytes WriteSingleRegister(Cells& registers, ByteView pdu)
{
    const uint8_t function = pdu[0];
    if (pdu.size() != 5)
        return IllegalValue(function);
    const uint16_t address = BigEndian16(pdu, 1);
    // Any 16-bit value is accepted, and the answer echoes the request.
    if (!registers.Covers(address, 1))
        return IllegalAddress(function);
    registers.Set(address, BigEndian16(pdu, 3));
    return Bytes(pdu.begin(), pdu.end());
}

Bytes WriteMultipleCoils(Cells& coils, ByteView pdu)
{
    const uint8_t function = pdu[0];
    if (pdu.size() < 6)
        return IllegalValue(function);
    const uint16_t start = BigEndian16(pdu, 1);
    const uint16_t quantity = BigEndian16(pdu, 3);
    const size_t count = pdu[5];
    // The byte count must match the quantity, and the PDU must end right after the data. For
    // example, 10 coils need count 2 and an 8-byte PDU.
    if (quantity < 1 || quantity > fc::kMaxWriteBits || count != (quantity + 7u) / 8u || pdu.size() != 6 + count)
        return IllegalValue(function);
    if (!coils.Covers(start, quantity))
        return IllegalAddress(function);
    for (uint16_t i = 0; i < quantity; ++i)
        coils.Set(static_cast<uint16_t>(start + i), (pdu[6 + i / 8] >> (i % 8)) & 1);
    // The answer holds the function, start and quantity.
    return Bytes(pdu.begin(), pdu.begin() + 5);
}

Bytes WriteMultipleRegisters(Cells& registers, ByteView pdu)
{
    const uint8_t function = pdu[0];
    if (pdu.size() < 6)
        return IllegalValue(function);
    const uint16_t start = BigEndian16(pdu, 1);
    const uint16_t quantity = BigEndian16(pdu, 3);
    const size_t count = pdu[5];
    // For example, 3 registers need count 6 and a 12-byte PDU.
    if (quantity < 1 || quantity > fc::kMaxWriteRegisters || count != quantity * 2u || pdu.size() != 6 + count)
        return IllegalValue(function);
    if (!registers.Covers(start, quantity))
        return IllegalAddress(function);
    for (uint16_t i = 0; i < quantity; ++i)
        registers.Set(static_cast<uint16_t>(start + i), BigEndian16(pdu, 6 + 2u * i));
    return Bytes(pdu.begin(), pdu.begin() + 5);
}

// One sub-request of the file functions: reference type, file number, record number, length.
struct FileReference {
    uint8_t type = 0;
    uint16_t file = 0;
    uint16_t record = 0;
    uint16_t length = 0;
};

// A sub-request is a type byte followed by three 16-bit fields: 7 bytes.
constexpr size_t kFileReferenceBytes = 7;

FileReference ReadReference(ByteView pdu, size_t at)
{
    return {pdu[at], BigEndian16(pdu, at + 1), BigEndian16(pdu, at + 3), BigEndian16(pdu, at + 5)};
}

// Nothing when the reference is fine, else the exception code.
uint8_t CheckReference(SlaveData& slave, const FileReference& ref)
{
    // A wrong type is reported as an address error and a zero length as a value error. Only after
    // both checks is the file and its record range looked up.
    if (ref.type != fc::kFileReferenceType)
        return fc::kIllegalDataAddress;
    if (ref.length == 0)
        return fc::kIllegalDataValue;
    Cells* file = slave.file(ref.file);
    if (file == nullptr || !file->Covers(ref.record, ref.length))
        return fc::kIllegalDataAddress;
    return 0;
}

Bytes ReadFileRecord(SlaveData& slave, ByteView pdu)
{
    const uint8_t function = pdu[0];
    if (pdu.size() < 2)
        return IllegalValue(function);
    const size_t count = pdu[1];
    // The count must be a nonzero multiple of 7 that matches the PDU. For example, two references
    // need count 14 and a 16-byte PDU.
    if (count < kFileReferenceBytes || count % kFileReferenceBytes != 0 || pdu.size() != 2 + count)
        return IllegalValue(function);
    Bytes data;
    for (size_t at = 2; at < pdu.size(); at += kFileReferenceBytes) {
        FileReference ref = ReadReference(pdu, at);
        if (uint8_t code = CheckReference(slave, ref); code != 0)
            return ExceptionPdu(function, code);
        // Each sub-answer takes a length byte, a type byte and 2 bytes per record. The total is
        // kept within kMaxPdu minus the function and count bytes.
        if (data.size() + 2 + 2u * ref.length > fc::kMaxPdu - 2)
            return IllegalValue(function);
        const Cells& file = *slave.file(ref.file);
        // The sub-answer length counts the type byte and the records but not itself, so 3 records
        // give 7.
        data.push_back(static_cast<uint8_t>(1 + 2 * ref.length));
        data.push_back(fc::kFileReferenceType);
        for (uint16_t i = 0; i < ref.length; ++i)
            AppendBigEndian16(data, file.Get(static_cast<uint16_t>(ref.record + i)));
    }
    Bytes answer{function, static_cast<uint8_t>(data.size())};
    answer.insert(answer.end(), data.begin(), data.end());
    return answer;
}

Bytes WriteFileRecord(SlaveData& slave, ByteView pdu)
{
    const uint8_t function = pdu[0];
    // The count must hold at least one reference and one record: 7 + 2 = 9 bytes.
    if (pdu.size() < 2 || pdu.size() != 2u + pdu[1] || pdu[1] < kFileReferenceBytes + 2)
        return IllegalValue(function);
    // Check every sub-request before changing anything.
    for (size_t pass = 0; pass < 2; ++pass) {
        // Pass 0 only validates each sub-request. Pass 1 walks the same layout again and writes,
        // so a bad later sub-request leaves the earlier files unchanged.
        size_t at = 2;
        while (at < pdu.size()) {
            if (at + kFileReferenceBytes > pdu.size())
                return IllegalValue(function);
            FileReference ref = ReadReference(pdu, at);
            at += kFileReferenceBytes;
            // A sub-request's records must lie inside the PDU. For example, a length of 3 needs 6
            // bytes after its reference.
            if (at + 2u * ref.length > pdu.size())
                return IllegalValue(function);
            if (uint8_t code = CheckReference(slave, ref); code != 0)
                return ExceptionPdu(function, code);
            if (pass == 1) {
                Cells& file = *slave.file(ref.file);
                for (uint16_t i = 0; i < ref.length; ++i)
                    file.Set(static_cast<uint16_t>(ref.record + i), BigEndian16(pdu, at + 2u * i));
            }
            at += 2u * ref.length;
        }
    }
    // The answer echoes the whole request.
    return Bytes(pdu.begin(), pdu.end());
}

Bytes Meter(SlaveData& slave, ByteView pdu)
{
    const uint8_t function = pdu[0];
    if (pdu.size() < 2)
        return IllegalValue(function);
    switch (pdu[1]) {
    case fc::kMeterReset:
    case fc::kMeterResetMaxMin:
        // A reset takes exactly one more byte, which must be 0x01. The answer carries the slave's
        // meter status, and no cell is changed.
        if (pdu.size() != 3 || pdu[2] != 0x01)
            return IllegalValue(function);
        return Bytes{function, pdu[1], slave.meterStatus};
    case fc::kMeterReadRegisters:
        // The meter read uses a 2-byte header, so its start and quantity follow the sub-function.
        return ReadRegisters(slave.table(Table::MeterRegisters), pdu, 2);
    default:
        return IllegalFunction(function);
    }
}

} // namespace

Bytes ExceptionPdu(uint8_t function, uint8_t code)
{
    // Sets the exception bit on the function code and follows it with the exception code.
    return Bytes{static_cast<uint8_t>(function | fc::kExceptionBit), code};
}

Bytes Execute(SlaveData& slave, ByteView pdu)
{
    // An empty PDU has no function code, so the exception carries function 0.
    if (pdu.empty())
        return IllegalFunction(0);
    switch (pdu[0]) {
    case fc::kReadCoils:
        return ReadBits(slave.table(Table::Coils), pdu);
    case fc::kReadDiscreteInputs:
        return ReadBits(slave.table(Table::DiscreteInputs), pdu);
    case fc::kReadHoldingRegisters:
        return ReadRegisters(slave.table(Table::HoldingRegisters), pdu, 1);
    case fc::kReadInputRegisters:
        return ReadRegisters(slave.table(Table::InputRegisters), pdu, 1);
    case fc::kWriteSingleCoil:
        return WriteSingleCoil(slave.table(Table::Coils), pdu);
    case fc::kWriteSingleRegister:
        return WriteSingleRegister(slave.table(Table::HoldingRegisters), pdu);
    case fc::kReadExceptionStatus:
        // Function 7 takes no data and answers with the slave's stored exception status.
        return pdu.size() == 1 ? Bytes{pdu[0], slave.exceptionStatus} : IllegalValue(pdu[0]);
    case fc::kWriteMultipleCoils:
        return WriteMultipleCoils(slave.table(Table::Coils), pdu);
    case fc::kWriteMultipleRegisters:
        return WriteMultipleRegisters(slave.table(Table::HoldingRegisters), pdu);
    case fc::kReadFileRecord:
        return ReadFileRecord(slave, pdu);
    case fc::kWriteFileRecord:
        return WriteFileRecord(slave, pdu);
    case fc::kMeter:
        return Meter(slave, pdu);
    default:
        return IllegalFunction(pdu[0]);
    }
}

} // namespace mbsim
