// The Modbus host object: turns tag reads and writes into Modbus requests through the
// operations table, checks them, runs them through the framing layer, converts between raw
// bytes and host values, and splits requests that do not fit into one PDU. It also serves
// the special tags (exception status, error history, wait for silence).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "driver/io_host.h"
#include "modbus/exception_reporter.h"
#include "modbus/function_request.h"
#include "modbus/modbus_globals.h"
#include "modbus/modbus_layer.h"
#include "types/data_type_casts.h"
#include "types/modbus_request.h"

class CModbusFactory;

// Special values of the second address parameter.
constexpr uint16_t kTagExceptionStatus = 9999;
constexpr uint16_t kTagErrorHistory = 9998;
constexpr uint16_t kTagWaitSilence = 9001;
constexpr uint16_t kDefaultSlaveTag = 1000;

class CModbusHost : public CIOHost {
public:
    CModbusHost(CModbusFactory* driver, CModbusGlobals* globals, HVALUE settings);

    int32_t ReceiveFrame(DataBuffer* receiveFrame, DataBuffer* sentFrame) override;
    int32_t Read(IORequest* request, HVALUE value) override;
    int32_t Write(IORequest* request, HVALUE value) override;
    int32_t BeforeOffline() override;
    int32_t ParameterChanged(const char* name) override;

    // Reads the run-time settings from the store into the globals and the host (done when the
    // host is made, and again after the start check has corrected the store).
    void ReadSettings();
    // Creates the framing layer of the Modbus mode, replacing the current one.
    int32_t CreateModbusLayer();
    int32_t CreateErrorHistory();
    void RemoveErrorHistory();
    bool ErrorHistoryEnabled() const { return errorHistoryEnabled_; }

    // Requests of a built ModbusRequest, for the sequence-of-events readers and internally.
    int32_t TypedRead(const ModbusRequest& request, HVALUE value);
    int32_t TypedWrite(const ModbusRequest& request, HVALUE value);
    int32_t SplitRead(const ModbusRequest& request, DataBuffer& buffer);
    int32_t RawBlockRead(const ModbusRequest& request, HVALUE value);

    std::shared_ptr<ModbusLayer::CModbusLayer> Framing();
    ModbusLayer::CMBExceptionReporter& ExceptionReporter() { return reporter_; }
    CModbusGlobals* ModbusGlobals() const { return static_cast<CModbusGlobals*>(Globals()); }
    const DriverDataTypes::CModbusDataTypeCasts& Casts() const { return casts_; }

    // The FunctionRequest of a ModbusRequest (start address and quantity of its elements).
    FunctionRequest MakeFunctionRequest(const ModbusRequest& request) const;
    // The same start address and quantity before they are cut to the 16 bits of the
    // FunctionRequest, so that a request beyond the address range can be told apart.
    void RequestRange(const ModbusRequest& request, uint64_t& start, uint64_t& quantity) const;
    // The bytes of the first register of the answer that come before the first element
    // (one for an element of an odd number of bytes that begins inside a register).
    uint32_t LeadingBytes(const ModbusRequest& request, const FunctionRequest& f) const;
    // Registers of one element of the request's type.
    double RegistersPerElement(const ModbusRequest& request) const;

protected:
    ~CModbusHost() override;

private:
    int32_t ValidateAddress(const IORequest& record);
    int32_t BuildRequest(const IORequest& record, bool write, ModbusRequest& out);
    int32_t CheckRequest(const ModbusRequest& request, bool write);
    int32_t CheckRange(const ModbusRequest& request, uint32_t function);
    int32_t CheckStructureList(const ModbusRequest& request);
    bool IsUserType(const ModbusRequest& request) const;
    // Resolves the request's type (its code and registers per element) once it has its final
    // name; a name that is neither built in nor a user-defined type stays unresolved, and is
    // looked up (and reported) wherever it is used, as before.
    void ResolveType(ModbusRequest& request, uint8_t code) const;
    uint16_t DefaultSlave(uint16_t n1) const;
    void SwapDelay(uint16_t slave, bool write);
    void SetContext(const IORequest& record, const ModbusRequest& request);
    // Callers hold historyLock_.
    int32_t ReadErrorHistory(HVALUE value, uint16_t elementCount);
    int32_t MakeErrorHistory();
    void DropErrorHistory();
    int32_t SequenceOfEvents(const IORequest& record, const ModbusRequest& request);
    // Runs a read or a write and applies the time-out rule.
    int32_t Execute(const FunctionRequest& request, const DataBuffer* data, DataBuffer* answer);
    int32_t SplitWrite(const ModbusRequest& request, HVALUE value);
    bool ComputeReconnectAfterTimeout();
    int32_t NotConnected();
    int32_t NoFraming();

    CModbusFactory* driver_;
    std::mutex framingLock_;
    std::shared_ptr<ModbusLayer::CModbusLayer> framing_;
    // Whether framing_ is set, for the requests' first check without the lock.
    std::atomic<bool> hasFraming_{false};
    // Marks the framing layer of a request on the running thread while the request runs.
    class FramingInUse {
    public:
        FramingInUse(const CModbusHost* host, ModbusLayer::CModbusLayer* framing);
        ~FramingInUse();
        FramingInUse(const FramingInUse&) = delete;
        FramingInUse& operator=(const FramingInUse&) = delete;

    private:
        const CModbusHost* host_;
        ModbusLayer::CModbusLayer* framing_;
    };
    std::atomic<uint16_t> lastSwapSlave_{0xFFFF};
    ModbusLayer::CMBExceptionReporter reporter_;
    std::atomic<bool> errorHistoryEnabled_{false};
    std::atomic<bool> genSoeRegGrouping_{true};
    std::atomic<bool> reconnectAfterTimeout_{false};
    // Guards errorHistory_: the parameter "ModiconModbus.EnableErrorHistory" may remove the
    // history on one thread while another reads it through the tag 9998.
    std::mutex historyLock_;
    std::unique_ptr<ErrorEventServices::CErrorEventBuffer> errorHistory_;
    DriverDataTypes::CModbusDataTypeCasts casts_;
};
