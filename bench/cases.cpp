/*
 * Names the cases and runs the chosen ones in one fixed order, each adding its rows to the shared
 * Results.
 */
#include "cases.h"

#include "count_cases.h"
#include "many_case.h"
#include "transaction_cases.h"

namespace bench {

const std::vector<std::string>& CaseNames()
{
    // Listed in the same order RunCases runs them.
    static const std::vector<std::string> names = {"slow", "loopback", "block", "exception", "rtu", "syscalls", "many",
                                                   "instructions"};
    return names;
}

bool RunCases(const Options& options, Results& results)
{
    // Once a case returns false, none of the later cases run and false is returned, while rows
    // already added stay in results.
    bool ok = true;
    if (ok && options.Wants("slow"))
        ok = RunSlowDevice(options, results);
    if (ok && options.Wants("loopback"))
        ok = RunLoopback(options, 1, results);
    // The block case is the loopback case with 125 registers per read instead of 1.
    if (ok && options.Wants("block"))
        ok = RunLoopback(options, 125, results);
    if (ok && options.Wants("exception"))
        ok = RunException(options, results);
    if (ok && options.Wants("rtu"))
        ok = RunRtu(options, results);
    if (ok && options.Wants("syscalls"))
        ok = RunSyscalls(options, results);
    if (ok && options.Wants("many"))
        ok = RunMany(options, results);
    if (ok && options.Wants("instructions"))
        ok = RunInstructions(options, results);
    return ok;
}

} // namespace bench
