// The Modbus driver's globals: the library globals plus the link to the error history of
// the running host, the run-time settings the host copies, and the catalog of the data types
// (the operations table and the user-defined types) with the reporter they send failures to.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/io_globals.h"
#include "modbus/error_history.h"
#include "types/type_catalog.h"
#include "types/type_services.h"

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

class CModbusGlobals;

// The data types' reports in the driver's own form: failures through ReportError (the log
// line when asked, the error history of the globals), plain lines under DRIVER, and the error
// box under the driver's caption.
class CModbusTypeErrorReporter final : public DriverDataTypes::ITypeErrorReporter {
public:
    explicit CModbusTypeErrorReporter(CModbusGlobals& globals) : globals_(globals) {}

    void ShowError(const std::string& text) override;

private:
    void ReportV(bool log, DriverDataTypes::TypeErrorClass errorClass, const char* format, va_list args) override;
    void LogV(const char* format, va_list args) override;

    CModbusGlobals& globals_;
};

class CModbusGlobals : public CIOGlobals, public DriverDataTypes::ITypeServices {
public:
    static CModbusGlobals* Create(IUnknown* hostServices) { return CreateGlobals<CModbusGlobals>(hostServices); }

    // The error history of the current host (not owned), or null.
    void LinkErrorHistory(ErrorEventServices::CErrorEventBuffer* history);
    ErrorEventServices::CErrorEventBuffer* ErrorHistory() const { return history_.load(); }
    bool IsErrorHistoryEnabled() const { return history_.load() != nullptr; }
    void RecordError(int32_t errorClass, const char* message, const HVTIME& time) override;

    // What the data types are handed: the catalog and the reporter.
    DriverDataTypes::CTypeCatalog& TypeCatalog() override { return catalog_; }
    DriverDataTypes::ITypeErrorReporter& TypeErrors() override { return typeErrors_; }
    // The operations table and the compiled user-defined types of the catalog.
    DriverDataTypes::COperationsTable& Operations() { return catalog_.Operations(); }
    DriverDataTypes::CUserTypes& UserTypes() { return catalog_.UserTypes(); }

    ModbusSettings& Settings() { return settings_; }

protected:
    explicit CModbusGlobals(IUnknown* hostServices) : CIOGlobals(hostServices) {}
    ~CModbusGlobals() override = default;
    template <class G> friend G* CreateGlobals(IUnknown* hostServices);

private:
    std::mutex historyLock_;
    std::atomic<ErrorEventServices::CErrorEventBuffer*> history_{nullptr};
    DriverDataTypes::CTypeCatalog catalog_;
    CModbusTypeErrorReporter typeErrors_{*this};
    ModbusSettings settings_;
};
