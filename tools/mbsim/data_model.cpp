/*
 * Looks up cells, record files and slaves in ordered maps, and gives 0 or null where the entry is
 * missing.
 */
#include "data_model.h"

namespace mbsim {

bool Cells::Covers(uint32_t start, uint32_t count) const
{
    // The end is computed in 32 bits, so a range running past address 0xFFFF is refused instead of
    // wrapping.
    if (count == 0 || start + count > 0x10000)
        return false;
    // The map is ordered, so one lookup is enough: the iterator then steps along with the address
    // and fails at the first gap. For example, start 5 and count 3 over cells 5, 6 and 8 fails at
    // 7.
    auto it = cells_.lower_bound(static_cast<uint16_t>(start));
    for (uint32_t address = start; address < start + count; ++address, ++it) {
        if (it == cells_.end() || it->first != address)
            return false;
    }
    return true;
}

uint16_t Cells::Get(uint16_t address) const
{
    auto it = cells_.find(address);
    return it == cells_.end() ? 0 : it->second;
}

Cells* SlaveData::file(uint16_t number)
{
    auto it = files.find(number);
    return it == files.end() ? nullptr : &it->second;
}

SlaveData* Device::Find(uint16_t slave)
{
    auto it = slaves_.find(slave);
    return it == slaves_.end() ? nullptr : &it->second;
}

std::vector<uint16_t> Device::Addresses() const
{
    std::vector<uint16_t> addresses;
    for (const auto& [address, data] : slaves_)
        addresses.push_back(address);
    return addresses;
}

} // namespace mbsim
