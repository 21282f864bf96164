#include "special_tables.h"

namespace mbsim {

const SpecialTableRegistry& SpecialTableRegistry::Builtin()
{
    // No kind is built in yet; each one adds itself here.
    static const SpecialTableRegistry registry;
    return registry;
}

const SpecialTableBuilder* SpecialTableRegistry::Find(std::string_view name) const
{
    auto it = builders_.find(name);
    return it == builders_.end() ? nullptr : &it->second;
}

std::vector<std::string> SpecialTableRegistry::Names() const
{
    std::vector<std::string> names;
    for (const auto& [name, builder] : builders_)
        names.push_back(name);
    return names;
}

} // namespace mbsim
