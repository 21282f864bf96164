// The tables the benchmark prints: each figure of the driver beside libmodbus's and their
// ratio driver / libmodbus.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "syscall_count.h"

namespace bench {

// One side of a transaction case: medians over its batches of the per-transaction figures.
struct SideFigures {
    double wallUs = 0;
    double cpuUs = 0;
    double switches = 0;
    int batches = 0;
    long failed = 0;
};

struct TransactionRow {
    std::string name;
    std::string placement;
    SideFigures driver;
    SideFigures libmodbus;
};

struct SyscallRow {
    std::string name;
    std::string placement;
    SyscallCount driver;
    SyscallCount libmodbus;
};

// One side of the many-channel case with one number of channels (medians over its runs).
struct ManyFigures {
    double readsPerSecond = 0;
    double cpuUsPerRead = 0;
    double switchesPerRead = 0;
    double idleKbPerChannel = 0;
    double idleThreads = 0;     // threads of the process with every channel idle, less before
    double stoppedKb = 0;       // resident memory half a second after the stop, less before
    double stoppedThreads = 0;  // the same for the threads
    double startMs = 0;
    double readyMs = 0;
    long failed = 0;
    int runs = 0;
};

struct ManyRow {
    int channels = 0;
    ManyFigures driver;
    ManyFigures libmodbus;
};

struct InstructionRow {
    int registers = 0;
    double driver = 0;
    double libmodbus = 0;
    // The driver's functions that spent the most per read (their own instructions), largest first.
    std::vector<std::pair<std::string, double>> driverTop;
    // The value library's interface per read in the driver's client, with what each calls.
    std::vector<std::pair<std::string, double>> driverValueLibrary;
};

void PrintTransactions(const std::vector<TransactionRow>& rows);
void PrintSyscalls(const std::vector<SyscallRow>& rows);
void PrintMany(const std::vector<ManyRow>& rows, double seconds);
void PrintInstructions(const std::vector<InstructionRow>& rows);

} // namespace bench
