// The framing layer: turns a FunctionRequest into a complete Modbus frame, hands it to the
// physical layer through the host object, receives and checks the answer and returns its
// data field. The RTU, ASCII and TCP framings derive from it. The receive of one answer has a
// deadline that every read of it keeps, the search for the slave address and the wait for
// silence after a failure included, so that a device can hold a request only so long
// whatever it sends. Requests are served in the order the host's threads bring them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/io_api.h"
#include "modbus/function_request.h"
#include "modbus/modbus_globals.h"
#include "core/data_buffer.h"
#include "phys/ticket_lock.h"

class CIOHost;
class CPhysicalLayer;

namespace ModbusLayer {

class CModbusFunction;
struct CIMBExceptionReporter;

class CModbusLayer : public TIOApi<CModbusGlobals> {
public:
    CModbusLayer(CModbusGlobals* globals, CIOHost* host, bool addressedFrom1);
    virtual ~CModbusLayer();
    CModbusLayer(const CModbusLayer&) = delete;
    CModbusLayer& operator=(const CModbusLayer&) = delete;

    // Encoding of bytes into the frame and decoding of received bytes.
    virtual int32_t AppendData(const DataBuffer& data, DataBuffer& frame);
    virtual int32_t AppendByte(uint8_t byte, DataBuffer& frame);
    // A run of bytes, each as AppendByte encodes it (a framing that adds them as they are
    // may do so in one step).
    virtual int32_t AppendBytes(const uint8_t* bytes, size_t count, DataBuffer& frame);
    virtual int32_t ReceiveByte(uint8_t* byte);
    virtual int32_t ReceiveBytes(DataBuffer& buffer, int32_t count);
    virtual uint8_t SentPduByte(const DataBuffer& copy, size_t index) = 0;
    virtual int32_t BuildWriteFrame(const FunctionRequest& request, const DataBuffer& data, DataBuffer& frame) = 0;
    virtual int32_t BuildReadFrame(const FunctionRequest& request, DataBuffer& frame) = 0;
    // Receives and checks one answer; the data field goes to answer. Runs on the channel's
    // thread, inside a request.
    virtual int32_t ReceiveFrame(DataBuffer& answer, DataBuffer& sentFrame) = 0;
    virtual uint32_t GetMode() = 0;

    // Sends a request carrying data (none for 61 and 62) and checks the answer.
    int32_t ExecuteWrite(const FunctionRequest& request, const DataBuffer& data);
    // Sends a request without data; the answer's data field is left in answer.
    int32_t ExecuteRead(const FunctionRequest& request, DataBuffer& answer);
    // Discards incoming bytes until the line is silent (no byte within the channel's frame
    // silence), at most kSilenceLimit of them and no later than the deadline of the receive
    // it follows (outside a request, a deadline of its own).
    void WaitSilence();

    void SetLastReceiveStatus(int32_t status) { lastReceiveStatus_ = status; }
    int32_t LastReceiveStatus() const { return lastReceiveStatus_; }
    void SetExceptionReporter(CIMBExceptionReporter* reporter) { exceptionReporter_ = reporter; }
    void SetWaitSilenceOnError(bool on) { waitSilenceOnError_ = on; }
    void SetCmsAddressing(bool on) { cmsAddressing_ = on; }
    void SetAddressedFrom1(bool on) { addressedFrom1_ = on; }
    bool WaitSilenceOnError() const { return waitSilenceOnError_; }
    bool CmsAddressing() const { return cmsAddressing_; }
    bool AddressedFrom1() const { return addressedFrom1_; }
    CIOHost* Host() const { return host_; }
    const DataBuffer& SentPdu() const { return sentPdu_; }

    static constexpr int kSlaveAttempts = 500;
    static constexpr int kPrefixAttempts = 50;
    static constexpr int kSilenceLimit = 502;

    // How long the receive of one answer may take, from its start to the end of the wait for
    // silence after a failure: twice the channel's time-out, and at least the time-out and a
    // millisecond for each character of the longest answer (the serial read rule's allowance
    // for the transfer).
    uint32_t ReceiveLimitMs(uint32_t timeoutMs) const;

protected:
    // The deadline of the receive by the layer's time-out (1000 ms when it has none).
    void StartDeadline(const CPhysicalLayer* layer);
    // The characters of the longest answer of this framing.
    virtual uint32_t LongestAnswerBytes() const { return 260; }
    // Starts the deadline of an answer's receive; each framing's ReceiveFrame calls it first.
    void BeginReceive();
    // Lets the first read of the channel start the deadline with the layer it holds, which
    // spares taking the layer once more for its time-out.
    void BeginReceiveOnFirstRead() { deadlineMs_ = 0; }
    // Appends count bytes from the channel to buffer (bytes that do not come read as 0); the
    // read ends as timed out at the receive's deadline. The channel's status.
    int32_t ReadChannel(DataBuffer& buffer, uint32_t count);
    // The same into count bytes of room the caller owns.
    int32_t ReadChannel(uint8_t* room, uint32_t count);
    // Bytes of the answer already read from the channel in one call (a TCP body): the
    // receive of single bytes and of byte runs takes them first and reads the channel only
    // for what the parse wants beyond them. The bytes must outlive the parse; Unstage ends it.
    void Stage(const uint8_t* bytes, size_t count)
    {
        staged_ = bytes;
        stagedLeft_ = count;
    }
    void Unstage() { Stage(nullptr, 0); }
    // The slave address field: the low byte, or FFh, high, low for CMS addresses above 254.
    int32_t AppendSlaveField(uint16_t slave, DataBuffer& frame);
    // Appends the PDU (function object's request part, and the data of a write) and keeps
    // a copy of it as the sent PDU.
    int32_t AppendPdu(const FunctionRequest& request, const DataBuffer* data, DataBuffer& frame);
    // Address and function of the answer; then the data field or the exception code.
    int32_t ReceiveHeader(DataBuffer& frame, DataBuffer& answer, bool synchronise);
    int32_t CheckAnswer(const DataBuffer& answer);
    // Reports a failed receive by its kind (not logged) and returns the status.
    int32_t ReportReceiveFailure(int32_t status);
    // Reads one byte straight from the physical layer, by the receive's deadline; with
    // withinSilence, no longer than the channel's frame silence either.
    int32_t ReadDirect(uint8_t* byte, bool withinSilence = false);
    // After a receive failure other than a time-out, when enabled.
    void SilenceAfter(int32_t status);

    bool checksumEnabled_ = true;
    bool verifyChecksum_ = true;
    bool reverseData_ = false;

private:
    // Reads count bytes into the room grown at the end of buffer, or (no buffer) into room.
    int32_t ReadChannelInto(DataBuffer* buffer, uint8_t* room, uint32_t count);

    // The host's channel for one receive step: the layer running this thread's request, or
    // else one taken from the host (and released with the step).
    class Channel {
    public:
        Channel(CPhysicalLayer* layer, bool held) : layer_(layer), held_(held) {}
        ~Channel();
        Channel(const Channel&) = delete;
        Channel& operator=(const Channel&) = delete;
        CPhysicalLayer* get() const { return layer_; }

    private:
        CPhysicalLayer* layer_;
        bool held_;
    };
    Channel TakeChannel() const;
    // A receive step found no channel: logs it and fails.
    int32_t NoChannel() const;
    int32_t Execute(const FunctionRequest& request, const DataBuffer* data, DataBuffer* answer);

    CIOHost* host_;
    bool waitSilenceOnError_ = true;
    bool cmsAddressing_ = false;
    bool addressedFrom1_;
    uint16_t expectedSlave_ = 0;
    uint16_t receivedSlave_ = 0;
    uint8_t receivedFunction_ = 0;
    uint8_t exceptionCode_ = 0;
    bool exceptionFlag_ = false;
    DataBuffer sentPdu_;
    int32_t lastReceiveStatus_;
    CIMBExceptionReporter* exceptionReporter_ = nullptr;
    const uint8_t* staged_ = nullptr;
    size_t stagedLeft_ = 0;
    // Monotonic milliseconds by which the current receive ends; 0 outside a request. Set on
    // the thread that receives, read by the caller after the hand-off.
    std::atomic<uint64_t> deadlineMs_{0};
    // Makes requests strictly sequential, taken in the order the threads arrive.
    TicketLock lock_;
    std::unique_ptr<CModbusFunction> functions_[14];
    CModbusFunction* table_[255] = {};
    CModbusFunction* currentFunction_ = nullptr;
};

} // namespace ModbusLayer
