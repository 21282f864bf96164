// The library globals of one driver object: the logger, the host's services, the service
// provider and (lazily) the thread pool. Every component that logs holds a counted
// reference to them through CIOApi.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "cache/thread_pool_interfaces.h"
#include "hv.h"
#include "log/io_logger.h"
#include "zolan/interfaces.h"

class CIOGlobals {
public:
    // Creates the globals with reference count 1, or null when the logger cannot be made.
    // The host services may be null; the provider then is the library's own.
    static CIOGlobals* Create(IUnknown* hostServices);

    uint32_t AddRef();
    uint32_t Release();

    // The globals are usable only with a logger.
    bool IsValid() const { return logger_ != nullptr; }
    CIOLogger* Logger() const { return logger_; }
    IUnknown* HostServices() const { return hostServices_; }
    IIOServiceProvider* ServiceProvider() const { return serviceProvider_; }
    std::recursive_mutex& Mutex() { return lock_; }

    // Keeps a failure report in the driver's error history; the library keeps none.
    virtual void RecordError(int32_t errorClass, const char* message, const HVTIME& time);

    // The thread pool shared through the service provider: found there (and used as one more
    // user) or created and registered. The caller receives a reference.
    int32_t GetThreadPool(IIOThreadPool** out);

protected:
    explicit CIOGlobals(IUnknown* hostServices);
    virtual ~CIOGlobals();
    CIOGlobals(const CIOGlobals&) = delete;
    CIOGlobals& operator=(const CIOGlobals&) = delete;

    // Finishes construction; derived globals call it from their own Create.
    void Initialize();

    template <class G> friend G* CreateGlobals(IUnknown* hostServices);

private:
    std::atomic<uint32_t> refs_{1};
    std::recursive_mutex lock_;
    CIOLogger* logger_ = nullptr;
    IUnknown* hostServices_ = nullptr;
    IIOServiceProvider* serviceProvider_ = nullptr;
    IIOThreadPool* threadPool_ = nullptr;
};

// Creates globals of a derived type G (with a constructor taking the host services);
// null when they are not valid.
template <class G> G* CreateGlobals(IUnknown* hostServices)
{
    G* globals = new (std::nothrow) G(hostServices);
    if (globals == nullptr)
        return nullptr;
    globals->Initialize();
    if (!globals->IsValid()) {
        globals->Release();
        return nullptr;
    }
    return globals;
}
