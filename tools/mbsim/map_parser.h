// The map language: statements that give the slaves their data, one per line in a map file
// (# starts a comment) or one per --set option (';' separates several).
//
//   co:SLAVE:ADDRESS[-LAST]=V[,V...]        coils (0 or 1); also di, ir, hr, mr
//   file:SLAVE:FILE:RECORD[-LAST]=V[,V...]  records of a file
//   status:SLAVE=V                          exception status byte (function 7)
//   meter-status:SLAVE=V                    status byte of the meter resets (65/1, 65/2)
//   table:KIND:SLAVE:ADDRESS[:ARGUMENTS]    a special table of a registered kind
//
// SLAVE is an address or * (every served slave). Values go to consecutive addresses; with a
// range they repeat until it is full. Register values are 0 to 65535 or -32768 to -1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data_model.h"
#include "special_tables.h"

namespace mbsim {

struct MapStatement {
    enum class Kind { Cells, File, ExceptionStatus, MeterStatus, SpecialTable };
    Kind kind = Kind::Cells;
    std::optional<uint16_t> slave; // nothing: every served slave
    Table table = Table::HoldingRegisters;
    uint16_t file = 0;
    uint32_t first = 0; // first address or record
    uint32_t count = 0; // addresses or records filled
    std::vector<uint16_t> values;
    std::string special; // the kind of a special table
    std::string arguments;
};

class MapParser {
public:
    explicit MapParser(const SpecialTableRegistry& registry = SpecialTableRegistry::Builtin()) : registry_(registry) {}

    // One statement. On failure, error says why.
    std::optional<MapStatement> ParseStatement(std::string_view text, std::string& error) const;

    // Text of a map file or a --set value, appended to out. source names it in errors:
    // "FILE:LINE: reason".
    bool ParseText(std::string_view text, std::string_view source, std::vector<MapStatement>& out,
                   std::string& error) const;

    // Fills the device. Every slave in slaves exists afterwards; "*" stands for all of them.
    bool Apply(const std::vector<MapStatement>& statements, const std::vector<uint16_t>& slaves, Device& device,
               std::string& error) const;

private:
    std::optional<MapStatement> ParseSpecialTable(std::string_view text, std::string& error) const;
    const SpecialTableRegistry& registry_;
};

// The slaves that statements name by address.
std::vector<uint16_t> NamedSlaves(const std::vector<MapStatement>& statements);

} // namespace mbsim
