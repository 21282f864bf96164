// What the simulated slaves hold: per slave address, five tables of addressed cells (coils,
// discrete inputs, input registers, holding registers, meter registers), files of records,
// and the status bytes that some functions answer. Only cells that the map defines exist; a
// request that touches any other address is refused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace mbsim {

enum class Table { Coils, DiscreteInputs, InputRegisters, HoldingRegisters, MeterRegisters };
constexpr size_t kTableCount = 5;

// Sparse 16-bit cells at 16-bit addresses (a bit cell holds 0 or 1).
class Cells {
public:
    void Set(uint16_t address, uint16_t value) { cells_[address] = value; }
    // True when every address from start on, count of them, exists (count 0 gives false).
    bool Covers(uint32_t start, uint32_t count) const;
    // Only for an address that Covers confirmed.
    uint16_t Get(uint16_t address) const;
    size_t size() const { return cells_.size(); }

private:
    std::map<uint16_t, uint16_t> cells_;
};

struct SlaveData {
    std::array<Cells, kTableCount> tables;
    std::map<uint16_t, Cells> files; // file number -> records by record number
    uint8_t exceptionStatus = 0;     // the answer of function 7
    uint8_t meterStatus = 0;         // the status byte of the meter resets

    Cells& table(Table t) { return tables[static_cast<size_t>(t)]; }
    const Cells& table(Table t) const { return tables[static_cast<size_t>(t)]; }
    // Nothing when the file does not exist.
    Cells* file(uint16_t number);
};

class Device {
public:
    SlaveData& Add(uint16_t slave) { return slaves_[slave]; }
    SlaveData* Find(uint16_t slave);
    std::vector<uint16_t> Addresses() const;

private:
    std::map<uint16_t, SlaveData> slaves_;
};

} // namespace mbsim
