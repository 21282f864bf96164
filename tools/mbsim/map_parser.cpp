/*
 * Turns map text into MapStatement values and writes them into a Device. ParseText cuts the text
 * into lines and ';'-separated statements. ParseStatement sends each one by its head word to the
 * status, file, cell-table or special-table branch, and the helpers check slaves, address ranges
 * and values along the way. Apply then creates every served slave and fills the targets of each
 * statement in order, so a later statement overwrites an earlier one at the same address.
 * NamedSlaves lists the distinct slaves that statements name explicitly.
 */
#include "map_parser.h"

#include <algorithm>
#include <cctype>

#include "number_text.h"

namespace mbsim {

namespace {

struct TableName {
    const char* name;
    Table table;
};

// Head words of the cell tables; ParseStatement compares them after lowercasing, so "HR" works
// too.
constexpr TableName kTables[] = {
    {"co", Table::Coils},          {"di", Table::DiscreteInputs},
    {"ir", Table::InputRegisters}, {"hr", Table::HoldingRegisters},
    {"mr", Table::MeterRegisters},
};

std::string Lower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

bool IsBitTable(Table table) { return table == Table::Coils || table == Table::DiscreteInputs; }

// "*" leaves slave empty, which Apply reads as every served slave. Address 0 is rejected here, so
// a map cannot give data to slave 0 on its own.
bool ParseSlave(std::string_view text, std::optional<uint16_t>& slave, std::string& error)
{
    if (text == "*") {
        slave.reset();
        return true;
    }
    std::optional<int64_t> value = ParseInRange(text, 1, 65535);
    if (!value) {
        error = "slave address '" + std::string(text) + "' is not 1 to 65535 or *";
        return false;
    }
    slave = static_cast<uint16_t>(*value);
    return true;
}

// "A" or "A-B": first address and, for a range, its size.
bool ParseRange(std::string_view text, uint32_t& first, std::optional<uint32_t>& count, std::string& error)
{
    // As with addr conditions, the dash search starts at index 1. "5-5" gives a count of 1, while
    // "5" leaves count unset so that the number of values decides it.
    size_t dash = text.find('-', 1);
    std::optional<int64_t> a = ParseInRange(text.substr(0, dash), 0, 65535);
    std::optional<int64_t> b = dash == std::string_view::npos ? a : ParseInRange(text.substr(dash + 1), 0, 65535);
    if (!a || !b || *b < *a) {
        error = "address '" + std::string(text) + "' is not A or A-B with 0 <= A <= B <= 65535";
        return false;
    }
    first = static_cast<uint32_t>(*a);
    if (dash != std::string_view::npos)
        count = static_cast<uint32_t>(*b - *a + 1);
    return true;
}

// Appends to values rather than replacing them. Negative register values wrap into 16 bits, so -1
// is stored as 65535 and -32768 as 32768.
bool ParseValues(std::string_view text, int64_t min, int64_t max, std::vector<uint16_t>& values, std::string& error)
{
    for (std::string_view part : Split(text, ',')) {
        std::optional<int64_t> value = ParseInRange(part, min, max);
        if (!value) {
            error = "value '" + std::string(part) + "' is not " + std::to_string(min) + " to " + std::to_string(max);
            return false;
        }
        values.push_back(static_cast<uint16_t>(*value));
    }
    return true;
}

// Values at the addresses of a range: the list repeated, or as many addresses as values.
bool FitValues(MapStatement& s, std::optional<uint32_t> rangeCount, std::string& error)
{
    // Example: "hr:1:10-13=1,2" gives count 4, and Apply writes 1,2,1,2. "hr:1:10=1,2" gives count
    // 2. "hr:1:10-11=1,2,3" is rejected.
    const uint32_t valueCount = static_cast<uint32_t>(s.values.size());
    s.count = rangeCount.value_or(valueCount);
    if (valueCount > s.count) {
        error = std::to_string(valueCount) + " values for " + std::to_string(s.count) + " addresses";
        return false;
    }
    // The sum is done in 32 bits, so it cannot wrap. For example, first 65535 with two values
    // reaches 65537 and is rejected.
    if (s.first + s.count > 0x10000) {
        error = "the values run past address 65535";
        return false;
    }
    return true;
}

} // namespace

std::optional<MapStatement> MapParser::ParseSpecialTable(std::string_view text, std::string& error) const
{
    // table:KIND:SLAVE:ADDRESS[:ARGUMENTS]; the arguments belong to the kind, colons included.
    std::vector<std::string_view> fields;
    std::string_view rest = text;
    // At most four fields are cut off. Whatever follows the fourth colon stays in rest as the
    // arguments, colons included. "table:k:1:5:a:b" gives the fields table, k, 1, 5 and the
    // arguments "a:b"; "table:k:1" yields only three fields and is rejected.
    for (int i = 0; i < 4; ++i) {
        size_t colon = rest.find(':');
        fields.push_back(Trim(rest.substr(0, colon)));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (colon == std::string_view::npos)
            break;
    }
    if (fields.size() < 4) {
        error = "a special table is table:KIND:SLAVE:ADDRESS[:ARGUMENTS]";
        return std::nullopt;
    }
    MapStatement s;
    s.kind = MapStatement::Kind::SpecialTable;
    // The kind is lowercased before the lookup, and the error lists the registered names, or says
    // that none exist.
    s.special = Lower(fields[1]);
    if (registry_.Find(s.special) == nullptr) {
        std::string known;
        for (const std::string& name : registry_.Names())
            known += (known.empty() ? "" : ", ") + name;
        error = "unknown special table '" + s.special + "' (" + (known.empty() ? "none are built in" : known) + ")";
        return std::nullopt;
    }
    if (!ParseSlave(fields[2], s.slave, error))
        return std::nullopt;
    // Unlike cell statements, a special table takes a single start address, not a range.
    std::optional<int64_t> address = ParseInRange(fields[3], 0, 65535);
    if (!address) {
        error = "address '" + std::string(fields[3]) + "' is not 0 to 65535";
        return std::nullopt;
    }
    s.first = static_cast<uint32_t>(*address);
    s.arguments = std::string(Trim(rest));
    return s;
}

std::optional<MapStatement> MapParser::ParseStatement(std::string_view text, std::string& error) const
{
    text = Trim(text);
    // The head word is taken before the first ':' and compared lowercased, so special tables are
    // sent off before any '=' is required.
    if (Lower(Trim(text.substr(0, text.find(':')))) == "table")
        return ParseSpecialTable(text, error);
    size_t equals = text.find('=');
    std::vector<std::string_view> fields = Split(text.substr(0, equals), ':');
    std::string_view right = equals == std::string_view::npos ? std::string_view() : Trim(text.substr(equals + 1));
    const std::string head = Lower(fields[0]);
    MapStatement s;

    // This check comes before the head word is looked at, so an unknown table with no '=' is
    // reported as missing its value.
    if (equals == std::string_view::npos || right.empty()) {
        error = "'" + std::string(text) + "' has no '=VALUE'";
        return std::nullopt;
    }

    // status and meter-status take exactly one slave field and one value from 0 to 255.
    if (head == "status" || head == "meter-status") {
        s.kind = head == "status" ? MapStatement::Kind::ExceptionStatus : MapStatement::Kind::MeterStatus;
        if (fields.size() != 2) {
            error = head + " is " + head + ":SLAVE=VALUE";
            return std::nullopt;
        }
        if (!ParseSlave(fields[1], s.slave, error) || !ParseValues(right, 0, 255, s.values, error))
            return std::nullopt;
        if (s.values.size() != 1) {
            error = head + " takes one value";
            return std::nullopt;
        }
        return s;
    }

    std::optional<uint32_t> rangeCount;
    if (head == "file") {
        s.kind = MapStatement::Kind::File;
        if (fields.size() != 4) {
            error = "a file statement is file:SLAVE:FILE:RECORD[-LAST]=VALUES";
            return std::nullopt;
        }
        std::optional<int64_t> file = ParseInRange(fields[2], 0, 65535);
        if (!file) {
            error = "file number '" + std::string(fields[2]) + "' is not 0 to 65535";
            return std::nullopt;
        }
        s.file = static_cast<uint16_t>(*file);
        // A file statement uses the file field as the file number and the record field as an
        // address range; records accept the same value range as registers.
        if (!ParseSlave(fields[1], s.slave, error) || !ParseRange(fields[3], s.first, rangeCount, error) ||
            !ParseValues(right, -32768, 65535, s.values, error) || !FitValues(s, rangeCount, error))
            return std::nullopt;
        return s;
    }

    auto table =
        std::find_if(std::begin(kTables), std::end(kTables), [&](const TableName& t) { return head == t.name; });
    if (table == std::end(kTables)) {
        error =
            "unknown table '" + std::string(fields[0]) + "' (co, di, ir, hr, mr, file, status, meter-status, table)";
        return std::nullopt;
    }
    s.kind = MapStatement::Kind::Cells;
    s.table = table->table;
    if (fields.size() != 3) {
        error = head + " statement is " + head + ":SLAVE:ADDRESS[-LAST]=VALUES";
        return std::nullopt;
    }
    // Bit tables accept only 0 and 1, and register tables accept -32768 to 65535.
    const bool bits = IsBitTable(s.table);
    if (!ParseSlave(fields[1], s.slave, error) || !ParseRange(fields[2], s.first, rangeCount, error) ||
        !ParseValues(right, bits ? 0 : -32768, bits ? 1 : 65535, s.values, error) || !FitValues(s, rangeCount, error))
        return std::nullopt;
    return s;
}

// Appends to out, and stops at the first bad statement with "source:line: reason" and a line count
// that starts at 1. Statements parsed before the error stay in out.
bool MapParser::ParseText(std::string_view text, std::string_view source, std::vector<MapStatement>& out,
                          std::string& error) const
{
    size_t lineNumber = 0;
    for (std::string_view line : Split(text, '\n')) {
        ++lineNumber;
        // A '#' anywhere on a line ends it, ';' separators included.
        line = line.substr(0, line.find('#'));
        for (std::string_view statement : Split(line, ';')) {
            if (statement.empty())
                continue;
            std::string reason;
            std::optional<MapStatement> s = ParseStatement(statement, reason);
            if (!s) {
                error = std::string(source) + ":" + std::to_string(lineNumber) + ": " + reason;
                return false;
            }
            out.push_back(std::move(*s));
        }
    }
    return true;
}

bool MapParser::Apply(const std::vector<MapStatement>& statements, const std::vector<uint16_t>& slaves, Device& device,
                      std::string& error) const
{
    // Every served slave is created first, so it exists even if no statement gives it data.
    for (uint16_t slave : slaves)
        device.Add(slave);
    for (const MapStatement& s : statements) {
        // A statement that names a slave reaches only that slave, and device.Add creates it even
        // when it is not in slaves. A "*" statement reaches every slave in slaves.
        std::vector<uint16_t> targets = s.slave ? std::vector<uint16_t>{*s.slave} : slaves;
        for (uint16_t target : targets) {
            SlaveData& data = device.Add(target);
            switch (s.kind) {
            case MapStatement::Kind::Cells:
            case MapStatement::Kind::File: {
                Cells& cells = s.kind == MapStatement::Kind::File ? data.files[s.file] : data.table(s.table);
                for (uint32_t i = 0; i < s.count; ++i)
                    cells.Set(static_cast<uint16_t>(s.first + i), s.values[i % s.values.size()]);
                break;
            }
            case MapStatement::Kind::ExceptionStatus:
                data.exceptionStatus = static_cast<uint8_t>(s.values[0]);
                break;
            case MapStatement::Kind::MeterStatus:
                data.meterStatus = static_cast<uint8_t>(s.values[0]);
                break;
            case MapStatement::Kind::SpecialTable: {
                const SpecialTableBuilder* build = registry_.Find(s.special);
                std::string reason;
                // A failed builder ends Apply with the kind, slave and reason, and the changes
                // already made to device stay.
                if (build == nullptr || !(*build)(data, static_cast<uint16_t>(s.first), s.arguments, reason)) {
                    error = "table " + s.special + " for slave " + std::to_string(target) + ": " + reason;
                    return false;
                }
                break;
            }
            }
        }
    }
    return true;
}

// Returns the explicit slaves in the order they first appear, each once; "*" statements add
// nothing.
std::vector<uint16_t> NamedSlaves(const std::vector<MapStatement>& statements)
{
    std::vector<uint16_t> slaves;
    for (const MapStatement& s : statements) {
        if (s.slave && std::find(slaves.begin(), slaves.end(), *s.slave) == slaves.end())
            slaves.push_back(*s.slave);
    }
    return slaves;
}

} // namespace mbsim
