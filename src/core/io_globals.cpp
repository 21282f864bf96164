/*
 * Creates and owns the driver's shared services: a logger, the host's service object, a service
 * provider taken from the host or made locally, and a thread pool fetched on first request. The
 * globals free themselves when the last reference is released, and their destructor lets go of
 * each of these.
 */
#include "core/io_globals.h"

#include <new>

#include "cache/io_service_provider.h"
#include "cache/thread_pool.h"
#include "zolan/status.h"

CIOGlobals* CIOGlobals::Create(IUnknown* hostServices) { return CreateGlobals<CIOGlobals>(hostServices); }

CIOGlobals::CIOGlobals(IUnknown* hostServices) : hostServices_(hostServices)
{
    if (hostServices_ != nullptr)
        hostServices_->AddRef();
}

void CIOGlobals::Initialize()
{
    // A null logger makes IsValid false, so CreateGlobals releases these globals and returns null.
    logger_ = new (std::nothrow) CIOLogger();
    if (hostServices_ != nullptr) {
        void* provider = nullptr;
        // The host's own provider is preferred; the library's provider is made only when the host
        // offers none.
        if (Z_SUCCEEDED(hostServices_->QueryInterface(IID_IIOServiceProvider, &provider)) && provider != nullptr)
            serviceProvider_ = static_cast<IIOServiceProvider*>(provider);
    }
    if (serviceProvider_ == nullptr)
        serviceProvider_ = new (std::nothrow) CIOServiceProvider();
}

CIOGlobals::~CIOGlobals()
{
    if (threadPool_ != nullptr) {
        threadPool_->ReleaseUser();
        threadPool_->Release();
    }
    if (serviceProvider_ != nullptr)
        serviceProvider_->Release();
    if (hostServices_ != nullptr)
        hostServices_->Release();
    if (logger_ != nullptr)
        logger_->Release();
}

uint32_t CIOGlobals::AddRef() { return ++refs_; }

uint32_t CIOGlobals::Release()
{
    uint32_t left = --refs_;
    if (left == 0)
        delete this;
    return left;
}

int32_t CIOGlobals::GetThreadPool(IIOThreadPool** out)
{
    if (out == nullptr)
        return ZE_POINTER;
    *out = nullptr;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (serviceProvider_ == nullptr)
        return ZE_UNEXPECTED;
    if (threadPool_ == nullptr) {
        void* found = nullptr;
        // A pool already registered with the provider is shared and counted as one more user;
        // otherwise a new one is registered so that later lookups find it.
        if (Z_SUCCEEDED(serviceProvider_->QueryService(IID_IIOThreadPool, IID_IIOThreadPool, &found)) &&
            found != nullptr) {
            threadPool_ = static_cast<IIOThreadPool*>(found);
            threadPool_->AddUser();
        } else {
            auto* pool = new (std::nothrow) ThreadPool::CThreadPool();
            if (pool == nullptr)
                return ZE_OUTOFMEMORY;
            serviceProvider_->RegisterService(IID_IIOThreadPool, static_cast<IIOThreadPool*>(pool));
            threadPool_ = pool;
        }
    }
    // The member keeps its own reference; this one belongs to the caller.
    threadPool_->AddRef();
    *out = threadPool_;
    return ZS_OK;
}

void CIOGlobals::RecordError(int32_t, const char*, const HVTIME&) {}
