// The instructions of a whole process (every thread), counted by valgrind's callgrind, in
// total and by function (the instructions of the function itself, not of what it calls).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct InstructionCount {
    double total = 0; // 0 when the run or the count failed
    std::map<std::string, double> byFunction; // each function's own instructions
    std::map<std::string, double> inclusive;  // with what the function calls
};

InstructionCount CountInstructions(const std::vector<std::string>& program);

// What the longer run spent more than the shorter, per transaction: the total, the functions
// that spent the most (at most top of them, their own instructions), largest first, and the
// calls of the value library's interface (the functions named "hv..."), with what they call.
struct PerTransactionInstructions {
    double total = 0;
    std::vector<std::pair<std::string, double>> top;
    std::vector<std::pair<std::string, double>> valueLibrary;
};

PerTransactionInstructions InstructionsPerTransaction(const InstructionCount& shorter, const InstructionCount& longer,
                                                      long transactions, size_t top);

} // namespace bench
