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
    const std::string answer = client.Ask(std::to_string(n), 120000);
    std::istringstream in(answer);
    long long wall = 0, user = 0, system = 0, voluntary = 0, involuntary = 0;
    long failed = 0;
    if (!(in >> wall >> user >> system >> voluntary >> involuntary >> failed))
        return false;
    if (into != nullptr) {
        into->wallUs.push_back(static_cast<double>(wall) / 1000.0 / n);
        into->cpuUs.push_back(static_cast<double>(user + system) / 1000.0 / n);
        into->switches.push_back(static_cast<double>(voluntary + involuntary) / n);
        into->failed += failed;
    }
    return true;
}

SideFigures Figures(const Batches& b)
{
    return SideFigures{Median(b.wallUs), Median(b.cpuUs), Median(b.switches), static_cast<int>(b.wallUs.size()),
                       b.failed};
}

// Runs the two clients against their links in alternating batches.
bool Alternate(const std::string& name, Placement placement, const Link links[2], int registers, int batch,
               int rounds, Results& results)
{
    ClientProcess clients[2];
    Batches batches[2];
    for (int side = 0; side < 2; ++side) {
        if (!clients[side].Start(ClientArgs(kSides[side], links[side], registers)) ||
            !RunBatch(clients[side], std::max(20, batch / 10), nullptr)) {
            std::fprintf(stderr, "%s: the %s client did not start\n", name.c_str(), kSides[side]);
            return false;
        }
    }
    for (int round = 0; round < rounds; ++round)
        for (int turn = 0; turn < 2; ++turn) {
            const int side = (round + turn) % 2;
            if (!RunBatch(clients[side], batch, &batches[side])) {
                std::fprintf(stderr, "%s: the %s client stopped answering\n", name.c_str(), kSides[side]);
                return false;
            }
        }
    results.transactions.push_back(
        TransactionRow{name, PlacementName(placement), Figures(batches[0]), Figures(batches[1])});
    std::fprintf(stderr, "  done: %s, %s\n", name.c_str(), PlacementName(placement));
    return true;
}

int Rounds(const Options& options, int full) { return options.rounds > 0 ? options.rounds : options.quick ? 3 : full; }

bool TcpCase(const std::string& name, Placement placement, int registers, int delayUs,
             int batch, int rounds, Results& results)
{
    if (!SetPlacement(placement)) {
        std::fprintf(stderr, "cannot set the placement %s\n", PlacementName(placement));
        return false;
    }
    Link link;
    link.port = FreePort();
    ChildProcess slave;
    std::vector<std::string> args = {LIBMODBUS_SLAVE, "tcp", std::to_string(link.port)};
    if (delayUs > 0)
        args.push_back(std::to_string(delayUs));
    if (link.port == 0 || !slave.Start(args)) {
        std::fprintf(stderr, "the libmodbus TCP slave did not start\n");
        return false;
    }
    const Link links[2] = {link, link};
    return Alternate(name, placement, links, registers, batch, rounds, results);
}

} // namespace

bool RunSlowDevice(const Options& options, Results& results)
{
    const int batch = options.quick ? 50 : 200;
    return TcpCase("TCP 1 register, slave after 1 ms", Placement::Unpinned, 1, 1000, batch,
                   Rounds(options, 15), results);
}

bool RunLoopback(const Options& options, int registers, Results& results)
{
    const int batch = options.quick ? 300 : 2000;
    const std::string name = "TCP " + std::to_string(registers) + (registers == 1 ? " register" : " registers") +
                             ", loopback";
    for (Placement placement : {Placement::Unpinned, Placement::OneProcessor})
        if (!TcpCase(name, placement, registers, 0, batch, Rounds(options, 20), results))
            return false;
    SetPlacement(Placement::Unpinned);
    return true;
}

bool RunRtu(const Options& options, Results& results)
{
    const int batch = options.quick ? 100 : 500;
    for (Placement placement : {Placement::Unpinned, Placement::OneProcessor}) {
        if (!SetPlacement(placement))
            return false;
        PtyPair lines[2];
        ChildProcess slaves[2];
        Link links[2];
        for (int side = 0; side < 2; ++side) {
            if (!lines[side].Start() || !slaves[side].Start({LIBMODBUS_SLAVE, "rtu", lines[side].peerEnd(), "1"})) {
                std::fprintf(stderr, "the RTU line or its libmodbus slave did not start (socat needed)\n");
                return false;
            }
            links[side].tcp = false;
            links[side].device = lines[side].driverEnd();
        }
        if (!Alternate("RTU 1 register, pty", placement, links, 1, batch, Rounds(options, 15), results))
            return false;
    }
    SetPlacement(Placement::Unpinned);
    return true;
}

} // namespace bench
