// The structures compiled so far from one text, kept by a parse callback until commit.
#pragma once

#include <string_view>

#include "types/user_types.h"

namespace DriverDataTypes {

class CMBTempUserTypes {
public:
    // False when a type of that name is already there.
    bool Add(const UserType& type) { return types_.emplace(type.name, type).second; }
    bool Contains(std::string_view name) const { return types_.find(name) != types_.end(); }
    const UserTypeMap& Types() const { return types_; }

private:
    UserTypeMap types_;
};

} // namespace DriverDataTypes
