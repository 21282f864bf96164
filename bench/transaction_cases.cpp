/*
 * Runs the per-transaction cases: each starts its slaves and one long-lived client process per
 * side, warms both clients up, then asks them in turn for batches of reads. The client answers
 * each batch with six integers: wall, user and system time, voluntary and involuntary switches,
 * and failures. RunBatch turns these into per-read microseconds and switches, and Alternate stores
 * their medians as one TransactionRow with side 0 as the driver. For TCP the slave's placement is
 * set before it starts and this process's own placement after. The loops over placements set
 * unpinned again once they succeed.
 */
#include "transaction_cases.h"

#include <cstdio>
#include <sstream>

#include "case_support.h"
#include "phys/ethernet_test_support.h"
#include "support/child_process.h"
#include "support/pty_pair.h"

namespace bench {

namespace {

using testing_support::ChildProcess;
using testing_support::FreePort;
using testing_support::PtyPair;

struct Batches {
    std::vector<double> wallUs, cpuUs, switches;
    long failed = 0;
};

// Asks the client for a batch of n reads and adds its figures per transaction.
bool RunBatch(ClientProcess& client, int n, Batches* into)
{
    // An answer that does not parse into six numbers fails the batch.
    const std::string answer = client.Ask(std::to_string(n), 120000);
    std::istringstream in(answer);
    long long wall = 0, user = 0, system = 0, voluntary = 0, involuntary = 0;
    long failed = 0;
    if (!(in >> wall >> user >> system >> voluntary >> involuntary >> failed))
        return false;
    // A null into, used for warm-up, checks the answer but keeps no figures.
    if (into != nullptr) {
        // The time is divided by 1000 and by n: 3,000,000 over 2000 reads gives 1.5 us per read.
        into->wallUs.push_back(static_cast<double>(wall) / 1000.0 / n);
        into->cpuUs.push_back(static_cast<double>(user + system) / 1000.0 / n);
        into->switches.push_back(static_cast<double>(voluntary + involuntary) / n);
        into->failed += failed;
    }
    return true;
}

SideFigures Figures(const Batches& b)
{
    // batches is the number of measured batches, one per round for each side.
    return SideFigures{Median(b.wallUs), Median(b.cpuUs), Median(b.switches), static_cast<int>(b.wallUs.size()),
                       b.failed};
}

// What a transaction case runs.
struct CaseSetup {
    std::string name;
    Placement placement = Placement::Unpinned;
    int registers = 1;
    int batch = 0;
    int rounds = 0;
    int warmUp = 20;                      // reads of each side before the measured batches
    std::vector<std::string> clientExtra; // further options of the client processes
};

// Runs the two clients against their links in alternating batches.
bool Alternate(const CaseSetup& setup, const Link links[2], Results& results)
{
    const std::string& name = setup.name;
    const Placement placement = setup.placement;
    ClientProcess clients[2];
    Batches batches[2];
    // Both clients are started and warmed before any measured batch, so start-up and the first
    // reads stay out of the figures.
    for (int side = 0; side < 2; ++side) {
        std::vector<std::string> args = ClientArgs(kSides[side], links[side], setup.registers);
        args.insert(args.end(), setup.clientExtra.begin(), setup.clientExtra.end());
        if (!clients[side].Start(args) || !RunBatch(clients[side], setup.warmUp, nullptr)) {
            std::fprintf(stderr, "%s: the %s client did not start\n", name.c_str(), kSides[side]);
            return false;
        }
    }
    for (int round = 0; round < setup.rounds; ++round)
        for (int turn = 0; turn < 2; ++turn) {
            // (round + turn) % 2 swaps which side goes first: round 0 runs side 0 then 1, round 1
            // runs side 1 then 0.
            const int side = (round + turn) % 2;
            if (!RunBatch(clients[side], setup.batch, &batches[side])) {
                std::fprintf(stderr, "%s: the %s client stopped answering\n", name.c_str(), kSides[side]);
                return false;
            }
        }
    // A row is added only when every batch answered. Any earlier failure returns false with no
    // row.
    results.transactions.push_back(
        TransactionRow{name, PlacementName(placement), Figures(batches[0]), Figures(batches[1])});
    std::fprintf(stderr, "  done: %s, %s\n", name.c_str(), PlacementName(placement));
    return true;
}

// An explicit rounds option wins, then quick mode's 3, then the case's own count.
int Rounds(const Options& options, int full) { return options.rounds > 0 ? options.rounds : options.quick ? 3 : full; }

bool TcpCase(const CaseSetup& setup, int delayUs, Results& results)
{
    if (!SetSlavePlacement(setup.placement)) {
        std::fprintf(stderr, "cannot set the placement %s\n", PlacementName(setup.placement));
        return false;
    }
    Link link;
    link.port = FreePort();
    ChildProcess slave;
    std::vector<std::string> args = {LIBMODBUS_SLAVE, "tcp", std::to_string(link.port)};
    // A positive delay becomes the slave's extra argument; the slow-device case passes 1000.
    if (delayUs > 0)
        args.push_back(std::to_string(delayUs));
    // A port of 0 is treated as a failure to start.
    if (link.port == 0 || !slave.Start(args)) {
        std::fprintf(stderr, "the libmodbus TCP slave did not start\n");
        return false;
    }
    if (!SetPlacement(setup.placement)) {
        std::fprintf(stderr, "cannot set the placement %s\n", PlacementName(setup.placement));
        return false;
    }
    // Both sides use the same slave and port.
    const Link links[2] = {link, link};
    return Alternate(setup, links, results);
}

} // namespace

bool RunSlowDevice(const Options& options, Results& results)
{
    CaseSetup setup;
    setup.name = "TCP 1 register, slave after 1 ms";
    setup.batch = options.quick ? 50 : 200;
    setup.rounds = Rounds(options, 15);
    return TcpCase(setup, 1000, results);
}

bool RunLoopback(const Options& options, int registers, Results& results)
{
    CaseSetup setup;
    setup.name = "TCP " + std::to_string(registers) + (registers == 1 ? " register" : " registers") + ", loopback";
    setup.registers = registers;
    setup.batch = options.quick ? 300 : 2000;
    setup.rounds = Rounds(options, 20);
    // Warm-up is a tenth of the batch, e.g. 200 reads for a batch of 2000.
    setup.warmUp = setup.batch / 10;
    for (Placement placement : {Placement::Unpinned, Placement::Split, Placement::OneProcessor}) {
        setup.placement = placement;
        if (!TcpCase(setup, 0, results))
            return false;
    }
    SetPlacement(Placement::Unpinned);
    return true;
}

bool RunException(const Options& options, Results& results)
{
    // The libmodbus slave holds 3000 registers and answers a read beyond them with the
    // exception "illegal data address".
    CaseSetup setup;
    setup.name = "TCP 1 register, exception answer";
    setup.batch = options.quick ? 2 : 4;
    setup.rounds = Rounds(options, 3);
    setup.warmUp = 1;
    // Address 3000 is the first beyond the slave's registers, so every read gets the exception.
    // Both clients get these options.
    setup.clientExtra = {"--address", "3000", "--expect-failure"};
    return TcpCase(setup, 0, results);
}

bool RunRtu(const Options& options, Results& results)
{
    CaseSetup setup;
    setup.name = "RTU 1 register, pty";
    setup.batch = options.quick ? 100 : 500;
    setup.rounds = Rounds(options, 15);
    setup.warmUp = setup.batch / 10;
    for (Placement placement : {Placement::Unpinned, Placement::OneProcessor}) {
        if (!SetPlacement(placement))
            return false;
        // Declared inside the loop, so each placement has its own pty pairs, slaves and links.
        PtyPair lines[2];
        ChildProcess slaves[2];
        Link links[2];
        for (int side = 0; side < 2; ++side) {
            // The slave gets the peer end of its own pair and the client gets the driver end.
            if (!lines[side].Start() || !slaves[side].Start({LIBMODBUS_SLAVE, "rtu", lines[side].peerEnd(), "1"})) {
                std::fprintf(stderr, "the RTU line or its libmodbus slave did not start (socat needed)\n");
                return false;
            }
            links[side].tcp = false;
            links[side].device = lines[side].driverEnd();
        }
        setup.placement = placement;
        if (!Alternate(setup, links, results))
            return false;
    }
    SetPlacement(Placement::Unpinned);
    return true;
}

} // namespace bench
