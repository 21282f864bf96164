// The Modbus driver's globals: the library globals plus the link to the error history of
// the running host, the run-time settings the host copies, and (added with them) the
// operations table and the user-defined types.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/io_globals.h"
#include "modbus/error_history.h"
#include "types/operations_table.h"
#include "types/user_types.h"

// The run-time settings that the Modbus host reads when it is created and changes with
// its parameters; the framing layer and the sequence-of-events readers read them too.
struct ModbusSettings {
    std::atomic<bool> useSwapAddressDelay{false};
    std::atomic<uint32_t> swapAddressDelay{0}; // milliseconds
    std::atomic<uint32_t> modbusMode{0};       // 0 RTU, 1 ASCII, 2 Modbus TCP
    std::atomic<bool> useDefaultSlaveAddress{false};
    std::atomic<uint8_t> defaultSlaveAddress{1};
    std::atomic<bool> addressedFrom1{false};
    std::atomic<bool> waitSilenceOnError{false};
    std::atomic<bool> cmsAddressing{false};
    std::atomic<uint32_t> maxPduSize{253};
};

class CModbusGlobals : public CIOGlobals {
public:
    static CModbusGlobals* Create(IUnknown* hostServices) { return CreateGlobals<CModbusGlobals>(hostServices); }

    // The error history of the current host (not owned), or null.
    void LinkErrorHistory(ErrorEventServices::CErrorEventBuffer* history);
    ErrorEventServices::CErrorEventBuffer* ErrorHistory() const { return history_.load(); }
    bool IsErrorHistoryEnabled() const { return history_.load() != nullptr; }
    void RecordError(int32_t errorClass, const char* message, const HVTIME& time);

    // The operations table and the compiled user-defined types.
    DriverDataTypes::COperationsTable& Operations() { return operations_; }
    DriverDataTypes::CUserTypes& UserTypes() { return userTypes_; }

    ModbusSettings& Settings() { return settings_; }

protected:
    explicit CModbusGlobals(IUnknown* hostServices) : CIOGlobals(hostServices) {}
    ~CModbusGlobals() override = default;
    template <class G> friend G* CreateGlobals(IUnknown* hostServices);

private:
    std::mutex historyLock_;
    std::atomic<ErrorEventServices::CErrorEventBuffer*> history_{nullptr};
    DriverDataTypes::COperationsTable operations_;
    DriverDataTypes::CUserTypes userTypes_;
    ModbusSettings settings_;
};
