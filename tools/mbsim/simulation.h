// Everything that the options say about what is simulated: the slaves with their data (from
// the map files and --set statements) and the fault rules, checked against each other.
#pragma once

#include <string>
#include <vector>

#include "data_model.h"
#include "fault_rules.h"
#include "options.h"

namespace mbsim {

struct Simulation {
    Device device;
    std::vector<FaultRule> faults;
};

// Reads the map files. false with a one-line reason when anything does not fit.
bool BuildSimulation(const Options& options, Simulation& simulation, std::string& error);

} // namespace mbsim
