/*
 * Implements the locked container: each query holds lock_ for its whole look-up. Replace builds
 * its copy of the new map before taking the lock, so a failed allocation leaves the old set and
 * the lock is held only for a swap. Replace and Clear both bump the generation inside the lock.
 */
#include "types/user_types.h"

#include <new>

#include "zolan/status.h"

namespace DriverDataTypes {

int32_t CUserTypes::Lookup(std::string_view name, UserType& out) const
{
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = types_.find(name);
    if (found == types_.end())
        return ZE_FAIL;
    try {
        // The record is copied under the lock, so the caller's copy stays valid after a later
        // Replace.
        out = found->second;
    } catch (const std::bad_alloc&) {
        return ZE_OUTOFMEMORY;
    }
    return ZS_OK;
}

bool CUserTypes::Contains(std::string_view name) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return types_.find(name) != types_.end();
}

bool CUserTypes::TotalSize(std::string_view name, int32_t& size) const
{
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = types_.find(name);
    if (found == types_.end())
        return false;
    size = found->second.totalSize;
    return true;
}

int32_t CUserTypes::Replace(const UserTypeMap& types)
{
    UserTypeMap copy;
    try {
        copy = types;
    } catch (const std::bad_alloc&) {
        return ZE_OUTOFMEMORY;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        types_.swap(copy);
        generation_.fetch_add(1, std::memory_order_acq_rel);
    }
    return ZS_OK; // the old set goes with `copy`, outside the lock
}

void CUserTypes::Clear()
{
    // Declared before the guard so that the old set is destroyed after the lock is released.
    UserTypeMap old;
    std::lock_guard<std::mutex> guard(lock_);
    types_.swap(old);
    generation_.fetch_add(1, std::memory_order_acq_rel);
}

std::vector<std::string> CUserTypes::Names() const
{
    std::vector<std::string> names;
    std::lock_guard<std::mutex> guard(lock_);
    try {
        for (const auto& entry : types_)
            names.push_back(entry.first);
    } catch (const std::bad_alloc&) {
        // On allocation failure the result is an empty list rather than a partial one.
        names.clear();
    }
    return names;
}

size_t CUserTypes::Count() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return types_.size();
}

} // namespace DriverDataTypes
