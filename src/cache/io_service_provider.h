// The library's own service provider: maps service identifiers to objects, each held
// with one reference.
#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include "zolan/interfaces.h"

// Strict ordering for the map key, since ZGUID has no operator<.
struct GuidLess {
    bool operator()(const ZGUID& a, const ZGUID& b) const;
};

class CIOServiceProvider final : public IIOServiceProvider {
public:
    CIOServiceProvider() = default;
    CIOServiceProvider(const CIOServiceProvider&) = delete;
    CIOServiceProvider& operator=(const CIOServiceProvider&) = delete;

    int32_t QueryInterface(const ZGUID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    int32_t QueryService(const ZGUID& service, const ZGUID& iid, void** out) override;
    int32_t RegisterService(const ZGUID& service, IUnknown* object) override;
    int32_t RevokeService(const ZGUID& service) override;

private:
    // The destructor is private, so the object ends only through Release and must be created with
    // new.
    ~CIOServiceProvider();

    // Starts at 1: the creator owns the first reference without calling AddRef.
    std::atomic<uint32_t> refs_{1};
    // Guards services_ only; refs_ is atomic on its own.
    std::mutex lock_;
    std::map<ZGUID, IUnknown*, GuidLess> services_;
};
