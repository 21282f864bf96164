/*
 * Builds the simulated device and its fault rules from the options. Each map file is read whole
 * and parsed, then each --set statement is parsed into the same statement list, so --set
 * statements always come after every map statement. The slaves to simulate are the ones from the
 * options plus any the statements name, and the statements are then applied to the device. Fault
 * rules are parsed and checked against the effective framing last, and the first failure stops the
 * build with a one-line error.
 */
#include "simulation.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "map_parser.h"

namespace mbsim {

namespace {

// Binary mode passes the file through byte for byte; an empty file gives empty text and true.
bool ReadTextFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return !in.bad();
}

} // namespace

bool BuildSimulation(const Options& options, Simulation& simulation, std::string& error)
{
    MapParser parser;
    std::vector<MapStatement> statements;
    // Map files are parsed in the order given, and --set text is parsed with "--set" as its source
    // name.
    for (const std::string& path : options.mapFiles) {
        std::string text;
        if (!ReadTextFile(path, text)) {
            error = "cannot read map file " + path;
            return false;
        }
        if (!parser.ParseText(text, path, statements, error))
            return false;
    }
    for (const std::string& set : options.setStatements) {
        if (!parser.ParseText(set, "--set", statements, error))
            return false;
    }

    // Slaves from the options keep their order, and named slaves not already present are appended;
    // e.g. options {3} and named {1, 3} give {3, 1}.
    std::vector<uint16_t> slaves = options.slaves;
    for (uint16_t named : NamedSlaves(statements)) {
        if (std::find(slaves.begin(), slaves.end(), named) == slaves.end())
            slaves.push_back(named);
    }
    if (slaves.empty())
        slaves.push_back(1);
    for (uint16_t slave : slaves) {
        // Slave 300 without --cms, for example, stops the build here, before any statement is
        // applied.
        if (slave > 255 && !options.cms) {
            error = "slave address " + std::to_string(slave) + " is above 255 and needs --cms";
            return false;
        }
    }
    if (!parser.Apply(statements, slaves, simulation.device, error))
        return false;

    // Each fault rule is checked against this one framing, and a conflict stops the build with its
    // own text.
    const FramingKind framing = EffectiveFraming(options);
    for (const std::string& text : options.faultRules) {
        std::string reason;
        std::optional<FaultRule> rule = ParseFaultRule(text, reason);
        if (!rule) {
            error = "--fault " + text + ": " + reason;
            return false;
        }
        if (std::optional<std::string> conflict = FaultFramingConflict(*rule, framing)) {
            error = *conflict;
            return false;
        }
        simulation.faults.push_back(std::move(*rule));
    }
    return true;
}

} // namespace mbsim
