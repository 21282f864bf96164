/*
 * Runs the counting cases. For each placement, RunSyscalls starts an RTU slave on a
 * pseudo-terminal and a TCP slave on a free port and records system calls per transaction for both
 * sides. RunInstructions starts one TCP slave, counts each side's instructions at two read counts
 * with callgrind and keeps the per-transaction difference. Both set the placement through
 * SetPlacement and put it back to Unpinned when they finish without error.
 */
#include "count_cases.h"

#include <cstdio>
#include <cstdlib>

#include "callgrind_count.h"
#include "case_support.h"
#include "phys/ethernet_test_support.h"
#include "support/child_process.h"
#include "support/pty_pair.h"
#include "support/run_process.h"

namespace bench {

namespace {

using testing_support::ChildProcess;
using testing_support::FreePort;
using testing_support::PtyPair;

// The client arguments plus --reads, so the client makes exactly that many reads after its warm-up
// and exits.
std::vector<std::string> CountedRun(const std::string& side, const Link& link, int registers, long reads)
{
    std::vector<std::string> args = ClientArgs(side, link, registers);
    args.insert(args.end(), {"--reads", std::to_string(reads)});
    return args;
}

bool CountBothSides(const std::string& name, Placement placement, const Link& link, long reads, Results& results)
{
    // The row starts with its name and placement; the loop fills in the driver and libmodbus
    // counts.
    SyscallRow row{name, PlacementName(placement), {}, {}};
    for (int side = 0; side < 2; ++side) {
        SyscallCount& count = side == 0 ? row.driver : row.libmodbus;
        count = CountPerTransaction(ClientArgs(kSides[side], link, 1), reads);
        // An empty tool name marks a count that could not be made; the row is added all the same.
        if (count.tool.empty())
            std::fprintf(stderr, "%s: the system calls of %s could not be counted (perf or strace needed)\n",
                         name.c_str(), kSides[side]);
    }
    results.syscalls.push_back(row);
    std::fprintf(stderr, "  done: system calls, %s, %s\n", name.c_str(), PlacementName(placement));
    // Always true, so a missing counting tool never stops the later cases.
    return true;
}

} // namespace

bool RunSyscalls(const Options& options, Results& results)
{
    // Quick mode counts 300 reads instead of 2000.
    const long reads = options.quick ? 300 : 2000;
    for (Placement placement : {Placement::Unpinned, Placement::OneProcessor}) {
        if (!SetPlacement(placement))
            return false;
        PtyPair line;
        ChildProcess rtuSlave;
        if (!line.Start() || !rtuSlave.Start({LIBMODBUS_SLAVE, "rtu", line.peerEnd(), "1"})) {
            std::fprintf(stderr, "the RTU line or its libmodbus slave did not start (socat needed)\n");
            return false;
        }
        Link rtu;
        rtu.tcp = false;
        rtu.device = line.driverEnd();
        // CountBothSides always returns true, so its result is not checked.
        CountBothSides("RTU 1 register, pty", placement, rtu, reads, results);

        Link tcp;
        tcp.port = FreePort();
        ChildProcess tcpSlave;
        if (tcp.port == 0 || !tcpSlave.Start({LIBMODBUS_SLAVE, "tcp", std::to_string(tcp.port)})) {
            std::fprintf(stderr, "the libmodbus TCP slave did not start\n");
            return false;
        }
        CountBothSides("TCP 1 register, loopback", placement, tcp, reads, results);
    }
    SetPlacement(Placement::Unpinned);
    return true;
}

bool RunInstructions(const Options& options, Results& results)
{
    // On one processor, so that no thread waits for another by spinning: the count is the work.
    if (!SetPlacement(Placement::OneProcessor))
        return false;
    Link link;
    link.port = FreePort();
    ChildProcess slave;
    if (link.port == 0 || !slave.Start({LIBMODBUS_SLAVE, "tcp", std::to_string(link.port)})) {
        std::fprintf(stderr, "the libmodbus TCP slave did not start\n");
        return false;
    }
    // The difference gives 1000 transactions per count, or 300 in quick mode.
    const long shorter = options.quick ? 100 : 200, longer = options.quick ? 400 : 1200;
    for (int registers : {1, 125}) {
        InstructionRow row{registers, 0, 0, {}, {}};
        for (int side = 0; side < 2; ++side) {
            // Each count runs the client as a fresh process under valgrind.
            const InstructionCount a = CountInstructions(CountedRun(kSides[side], link, registers, shorter));
            const InstructionCount b = CountInstructions(CountedRun(kSides[side], link, registers, longer));
            // The run still goes on; InstructionsPerTransaction then gives a NaN total for this
            // side.
            if (a.total <= 0 || b.total <= 0)
                std::fprintf(stderr, "callgrind could not count the %s client (valgrind needed)\n", kSides[side]);
            // At most 15 functions are kept for the top list.
            const PerTransactionInstructions per = InstructionsPerTransaction(a, b, longer - shorter, 15);
            (side == 0 ? row.driver : row.libmodbus) = per.total;
            // Only the driver side keeps its function lists; libmodbus contributes just its total.
            if (side == 0) {
                row.driverTop = per.top;
                row.driverValueLibrary = per.valueLibrary;
            }
        }
        results.instructions.push_back(row);
        std::fprintf(stderr, "  done: instructions, %d registers\n", registers);
    }
    SetPlacement(Placement::Unpinned);
    return true;
}

} // namespace bench
