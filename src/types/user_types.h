// The container of compiled user-defined types, owned by the driver globals: a map from the
// structure name (compared with case) to its record, guarded by its own lock. Lookups copy
// out under the lock; the set is replaced as a whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "types/user_type.h"

namespace DriverDataTypes {

using UserTypeMap = std::map<std::string, UserType, std::less<>>;

class CUserTypes {
public:
    // Copies the record of the name; E_FAIL when there is none.
    int32_t Lookup(std::string_view name, UserType& out) const;
    bool Contains(std::string_view name) const;
    // The total size in bytes of the named type; false when there is none.
    bool TotalSize(std::string_view name, int32_t& size) const;
    // Replaces every type with a copy of the map; E_OUTOFMEMORY leaves the old set.
    int32_t Replace(const UserTypeMap& types);
    void Clear();
    // The names in the container's order.
    std::vector<std::string> Names() const;
    size_t Count() const;
    // Changes with every Replace and Clear, so that what was worked out from the types can
    // be told to be out of date.
    uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }

private:
    std::atomic<uint64_t> generation_{0};
    mutable std::mutex lock_;
    UserTypeMap types_;
};

} // namespace DriverDataTypes
