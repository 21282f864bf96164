/*
 * Keeps a table of shared objects keyed by service identifier and ordered by GuidLess.
 * RegisterService takes a reference on the object it stores, and RevokeService and the destructor
 * drop the references the table holds. QueryService takes its own reference under the lock and
 * asks the object for the interface after the lock is released. The provider's count is atomic,
 * and the provider deletes itself when the count reaches zero.
 */
#include "cache/io_service_provider.h"

#include "zolan/status.h"

namespace {

// The identifier as four 32-bit words, in the order they are compared.
void Words(const ZGUID& g, uint32_t w[4])
{
    // For IID_IIODriverInstance, w[1] = 0xD406407F (data2 above data3) and w[2] = 0xA6C7CD56,
    // built from the first four bytes of data4.
    w[0] = g.data1;
    w[1] = (static_cast<uint32_t>(g.data2) << 16) | g.data3;
    w[2] = (static_cast<uint32_t>(g.data4[0]) << 24) | (static_cast<uint32_t>(g.data4[1]) << 16) |
           (static_cast<uint32_t>(g.data4[2]) << 8) | g.data4[3];
    w[3] = (static_cast<uint32_t>(g.data4[4]) << 24) | (static_cast<uint32_t>(g.data4[5]) << 16) |
           (static_cast<uint32_t>(g.data4[6]) << 8) | g.data4[7];
}

} // namespace

bool GuidLess::operator()(const ZGUID& a, const ZGUID& b) const
{
    uint32_t wa[4], wb[4];
    Words(a, wa);
    Words(b, wb);
    for (int i = 0; i < 4; ++i)
        if (wa[i] != wb[i])
            return wa[i] < wb[i];
    // Equal identifiers are not less either way, so std::map treats them as one key, which agrees
    // with operator==.
    return false;
}

CIOServiceProvider::~CIOServiceProvider()
{
    for (auto& entry : services_)
        entry.second->Release();
}

int32_t CIOServiceProvider::QueryInterface(const ZGUID& iid, void** out)
{
    if (out == nullptr)
        return ZE_POINTER;
    if (iid == IID_IIOServiceProvider || iid == IID_IUnknown) {
        *out = static_cast<IIOServiceProvider*>(this);
        AddRef();
        return ZS_OK;
    }
    *out = nullptr;
    return ZE_NOINTERFACE;
}

uint32_t CIOServiceProvider::AddRef() { return ++refs_; }

uint32_t CIOServiceProvider::Release()
{
    uint32_t left = --refs_;
    if (left == 0)
        delete this;
    return left;
}

int32_t CIOServiceProvider::QueryService(const ZGUID& service, const ZGUID& iid, void** out)
{
    if (out == nullptr)
        return ZE_POINTER;
    *out = nullptr;
    IUnknown* object = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = services_.find(service);
        if (it == services_.end())
            return ZE_FAIL;
        object = it->second;
        object->AddRef();
    }
    int32_t status = object->QueryInterface(iid, out);
    object->Release();
    return status;
}

int32_t CIOServiceProvider::RegisterService(const ZGUID& service, IUnknown* object)
{
    if (object == nullptr)
        return ZE_POINTER;
    object->AddRef();
    IUnknown* previous = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A second registration of a service replaces the first object. That object's reference is
        // dropped only after the lock is released, because its Release may run its destructor.
        auto [it, inserted] = services_.emplace(service, object);
        if (!inserted) {
            previous = it->second;
            it->second = object;
        }
    }
    if (previous != nullptr)
        previous->Release();
    return ZS_OK;
}

int32_t CIOServiceProvider::RevokeService(const ZGUID& service)
{
    IUnknown* object = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = services_.find(service);
        // An unknown service is not a failure here: ZS_FALSE is nonnegative.
        if (it == services_.end())
            return ZS_FALSE;
        object = it->second;
        services_.erase(it);
    }
    object->Release();
    return ZS_OK;
}
