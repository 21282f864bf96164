// The driver object: the host's entry to the driver through five interfaces on one shared
// reference count. It owns the parameter store bound to the host's settings handle and,
// while communication runs, the host object. Drivers fill its hooks.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "config/config_data.h"
#include "core/io_api.h"
#include "zolan/interfaces.h"

class CIOFactory : public IIODriverInstance,
                   public IIOParseTag,
                   public IIOImportTags,
                   public CIOApi,
                   public IIONormalizeAddress,
                   public IIOAdviseTag {
public:
    explicit CIOFactory(CIOGlobals* globals);
    CIOFactory(const CIOFactory&) = delete;
    CIOFactory& operator=(const CIOFactory&) = delete;

    // IUnknown, shared by every interface.
    int32_t QueryInterface(const ZGUID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // IIODriverInstance
    const char* GetDriverName() override;
    int32_t SetSettingsHandle(HVALUE settings) override;
    int32_t DriverDialog(void* parent) override;
    uint32_t GetCaps() override;
    int32_t StartComm(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override;
    int32_t StopComm(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override;
    int32_t IO(IORequest* request, HVALUE value) override;
    int32_t GetStatus(const char* name, HVALUE value) override;
    int32_t SetStatus(const char* name, HVALUE value) override;
    int32_t Shutdown() override;

    // Hooks with the library's behaviour; CreateHost is the driver's to give.
    int32_t NormalizeAddress(IORequest* request, IIOAreaRegistry* areas, NormalizeResult* result) override;
    int32_t UnnormalizeAddress(uint32_t address, uint32_t area, IIOAreaRegistry* areas,
                               TagParseRecord* record) override;
    int32_t CastAfterReadHook(HVALUE source, uint32_t size, uint32_t count, uint32_t castCode,
                              HVALUE destination) override;
    int32_t CastBeforeWriteHook(HVALUE source, uint32_t size, uint32_t count, uint32_t castCode,
                                HVALUE destination) override;
    int32_t CanAdvise(IORequest* request) override;
    CIOHost* CreateHost(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override = 0;
    void AddDefaultParameters(CConfigData* store) override;
    CIOPropertyPage* GetPropertyPage(CConfigData* store, uint32_t index) override;
    int32_t ParseTagName(const wchar_t* device, const wchar_t* item, TagParseRecord* record) override;
    int32_t ValidateAddress(TagParseRecord* record) override;
    int32_t ImportDriverTags(IIOTagBrowser* browser) override;

    // IIOParseTag
    int32_t Validate(const wchar_t* device, const wchar_t* item, TagParseRecord* record) override;
    // IIOImportTags
    int32_t ImportTags(IIOTagBrowser* browser) override;
    // IIONormalizeAddress
    int32_t Normalize(IORequest* request, IIOAreaRegistry* areas, NormalizeResult* result) override;
    int32_t Unnormalize(uint32_t address, uint32_t area, IIOAreaRegistry* areas, TagParseRecord* record) override;
    int32_t CastAfterRead(HVALUE source, uint32_t size, uint32_t count, uint32_t castCode, HVALUE destination) override;
    int32_t CastBeforeWrite(HVALUE source, uint32_t size, uint32_t count, uint32_t castCode,
                            HVALUE destination) override;
    // IIOAdviseTag
    int32_t Start(IORequest* request, IIOAdviseCallback* callback, uint32_t callbackNumber) override;
    int32_t Stop(uint32_t callbackNumber) override;
    int32_t SetScan(uint32_t callbackNumber, uint32_t milliseconds) override;

    CConfigData& Store() { return store_; }
    HVALUE SettingsHandle() const { return settings_; }
    bool IsStarted() const;

    // The running host object with a reference the caller releases, or null while stopped.
    // Whoever uses the host across a call that may block holds it this way, so that a stop
    // on another thread cannot free it underneath.
    CIOHost* AcquireHost() const;
    // The running host object without a reference: only for a caller that no stop can race
    // (a test driving one thread).
    CIOHost* Host() const;

protected:
    virtual ~CIOFactory();

    // The library's own tags (N1 = -1): validation by name and by address, and the general
    // tags selected by N4.
    bool ValidateLibraryTagName(const wchar_t* item, TagParseRecord* record);
    int32_t ValidateLibraryTagAddress(TagParseRecord* record);
    int32_t ServeLibraryTag(CIOHost* host, IORequest* request, HVALUE value);
    int32_t GetStatusOf(CIOHost* host, const char* name, HVALUE value);
    int32_t SetStatusOf(CIOHost* host, const char* name, HVALUE value);

private:
    int32_t Dispatch(CIOHost* host, IORequest* request, HVALUE value);
    // Stops communication; the caller holds commLock_.
    int32_t StopCommLocked(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    void LogCast(const char* what, HVALUE source, uint32_t size, uint32_t count, uint32_t castCode, HVALUE destination,
                 int32_t status) const;

    std::atomic<uint32_t> refs_{1};
    // Serialises starting, stopping and binding a settings handle, which any number of host
    // threads may call at once.
    std::mutex commLock_;
    std::atomic<HVALUE> settings_{0};
    CConfigData store_;
    // Guards host_ only, held for no longer than it takes to read or swap it and take a
    // reference: requests never wait for a start or stop to finish.
    mutable std::mutex hostLock_;
    CIOHost* host_ = nullptr;
};
