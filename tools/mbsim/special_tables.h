// Tables with behaviour of their own (a device's event buffer, for example) that a map
// statement "table:KIND:SLAVE:ADDRESS[:ARGUMENTS]" places into a slave's data. Each kind
// registers a builder under its name; the map parser accepts only registered kinds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "data_model.h"

namespace mbsim {

// Sets up the table at the address in the slave's data; false with a reason in error when
// the arguments do not fit.
using SpecialTableBuilder =
    std::function<bool(SlaveData& slave, uint16_t address, std::string_view arguments, std::string& error)>;

class SpecialTableRegistry {
public:
    // The kinds built into the simulator.
    static const SpecialTableRegistry& Builtin();

    void Add(std::string name, SpecialTableBuilder builder) { builders_[std::move(name)] = std::move(builder); }
    const SpecialTableBuilder* Find(std::string_view name) const;
    std::vector<std::string> Names() const;

private:
    std::map<std::string, SpecialTableBuilder, std::less<>> builders_;
};

} // namespace mbsim
