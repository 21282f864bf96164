// The cases the benchmark runs, each putting the driver and libmodbus side by side.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "report.h"

namespace bench {

struct Options {
    bool quick = false;
    int rounds = 0;                 // batches of each side per transaction case; 0: the case's own
    std::set<std::string> cases;    // empty: every case
    std::vector<int> channels;      // the many-channel case; empty: 1, 16, 64, 256 (quick: 1, 16)
    double seconds = 0;             // reading time of each many-channel run; 0: 3 s (quick: 1 s)
    int manyRuns = 0;               // runs of each side per number of channels; 0: 3 (quick: 1)

    bool Wants(const std::string& name) const { return cases.empty() || cases.count(name) > 0; }
};

// The names --cases takes, in the order they run.
const std::vector<std::string>& CaseNames();

struct Results {
    std::vector<TransactionRow> transactions;
    std::vector<SyscallRow> syscalls;
    std::vector<ManyRow> many;
    double manySeconds = 0;
    std::vector<InstructionRow> instructions;
};

// Runs the chosen cases; false when a slave or a client could not start.
bool RunCases(const Options& options, Results& results);

} // namespace bench
