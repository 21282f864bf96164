// The Modbus driver object: the library's driver object with the Modbus hooks (host
// creation, address validation and normalisation, the cast of raw registers, the tag
// browser) and the two default texts.
#pragma once

#include <mutex>
#include <set>
#include <string>

#include "driver/io_factory.h"
#include "modbus/modbus_globals.h"

class CModbusHost;

class CModbusFactory final : public CIOFactory {
public:
    explicit CModbusFactory(CModbusGlobals* globals);

    CIOHost* CreateHost(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override;
    void AddDefaultParameters(CConfigData* store) override;
    int32_t ValidateAddress(TagParseRecord* record) override;
    int32_t NormalizeAddress(IORequest* request, IIOAreaRegistry* areas, NormalizeResult* result) override;
    int32_t UnnormalizeAddress(uint32_t address, uint32_t area, IIOAreaRegistry* areas,
                               TagParseRecord* record) override;
    int32_t CanAdvise(IORequest* request) override;
    int32_t ImportDriverTags(IIOTagBrowser* browser) override;
    int32_t CastAfterRead(HVALUE source, uint32_t size, uint32_t count, uint32_t castCode, HVALUE destination) override;

    const std::string& DefaultOperationsText() const { return defaultOperationsText_; }
    const std::string& DefaultUserTypesText() const { return defaultUserTypesText_; }
    CModbusGlobals* ModbusGlobals() const { return static_cast<CModbusGlobals*>(Globals()); }

private:
    ~CModbusFactory() override = default;
    // Initialises a new host: framing layer, operations table, user types, error history.
    int32_t InitializeHost(CModbusHost* host);
    // Loads the operations table from the driver's store once (until it fails).
    int32_t EnsureOperationsLoaded(bool showErrors);
    int32_t ModbusCastAfterRead(HVALUE source, uint32_t a, uint32_t b, uint32_t castCode, HVALUE destination);

    std::recursive_mutex lock_;
    std::set<uint16_t> pendingDevices_;
    std::string defaultOperationsText_;
    std::string defaultUserTypesText_;
    bool operationsLoaded_ = false;
};

// Creates a Modbus driver object with its own globals (reference count 1), or null.
CIOFactory* CreateModbusDriver(IUnknown* hostServices);
