/*
 * Prints the benchmark's four result tables to standard output, each row setting a driver figure
 * beside the matching libmodbus figure and their ratio. Every printer returns without printing
 * anything when it has no rows, so a case that was not run leaves no header behind. The header
 * lines are padded to match the row formats, so a column added to one format has to be added to
 * the others. Every ratio goes through Ratio.
 */
#include "report.h"

#include <cmath>
#include <cstdio>

namespace bench {

namespace {

// Driver over libmodbus. A zero or negative libmodbus figure gives NAN instead of a division by
// zero: 3 and 0 prints nan, while 3 and 2 prints 1.50.
double Ratio(double driver, double libmodbus) { return libmodbus > 0 ? driver / libmodbus : NAN; }

} // namespace

void PrintTransactions(const std::vector<TransactionRow>& rows)
{
    if (rows.empty())
        return;
    std::printf("\nPer transaction, medians over the batches (each side in its own process, batches alternating)\n");
    // This top header line names the column groups. Its widths 31, 28 and 17 equal the sub-columns
    // below plus their separating spaces: 10+1+10+1+9, 8+1+9+1+9 and 8+1+8.
    std::printf("%-34s %-13s | %31s | %28s | %17s | %7s %6s\n", "", "", "wall time, us", "process CPU, us",
                "context switches", "batches", "failed");
    std::printf("%-34s %-13s | %10s %10s %9s | %8s %9s %9s | %8s %8s | %7s %6s\n", "case", "placement", "driver",
                "libmodbus", "ratio", "driver", "libmodbus", "ratio", "driver", "libmodb.", "each", "reads");
    // The batches column comes from the driver side only, while failed adds the failures of both
    // sides.
    for (const TransactionRow& r : rows)
        std::printf("%-34s %-13s | %10.1f %10.1f %9.2f | %8.1f %9.1f %9.2f | %8.2f %8.2f | %7d %6ld\n",
                    r.name.c_str(), r.placement.c_str(), r.driver.wallUs, r.libmodbus.wallUs,
                    Ratio(r.driver.wallUs, r.libmodbus.wallUs), r.driver.cpuUs, r.libmodbus.cpuUs,
                    Ratio(r.driver.cpuUs, r.libmodbus.cpuUs), r.driver.switches, r.libmodbus.switches,
                    r.driver.batches, r.driver.failed + r.libmodbus.failed);
}

void PrintSyscalls(const std::vector<SyscallRow>& rows)
{
    if (rows.empty())
        return;
    std::printf("\nSystem calls per transaction (whole client process, every thread; perf counts the measured reads alone, strace the difference of two runs)\n");
    std::printf("%-34s %-13s %-6s | %8s %9s %6s | %s\n", "case", "placement", "tool", "driver", "libmodbus", "ratio",
                "by call, driver / libmodbus (those at 0.05 or more)");
    for (const SyscallRow& r : rows) {
        // The breakdown is built in two passes. This first pass walks the driver's names in map
        // order and pairs each with the libmodbus value, or 0 when libmodbus has no such name.
        std::string byCall;
        for (const auto& [name, calls] : r.driver.each) {
            const auto other = r.libmodbus.each.find(name);
            const double lib = other == r.libmodbus.each.end() ? 0 : other->second;
            // A call is listed when either side reaches 0.05 per transaction. For example, driver
            // 0.01 with libmodbus 0.30 is kept and shown as 0.01/0.30.
            if (calls < 0.05 && lib < 0.05)
                continue;
            char part[80];
            // The separator is added only before the second and later entries. snprintf truncates
            // an entry longer than the 80-byte part.
            std::snprintf(part, sizeof part, "%s%s %.2f/%.2f", byCall.empty() ? "" : ", ", name.c_str(), calls, lib);
            byCall += part;
        }
        // The second pass adds the names that only libmodbus has, shown as 0 for the driver. They
        // come after all the driver's names, not merged into its order.
        for (const auto& [name, lib] : r.libmodbus.each)
            if (lib >= 0.05 && r.driver.each.count(name) == 0) {
                char part[80];
                std::snprintf(part, sizeof part, "%s%s 0/%.2f", byCall.empty() ? "" : ", ", name.c_str(), lib);
                byCall += part;
            }
        // The tool column follows the driver's count alone. An empty tool means nothing could
        // count and prints as a dash.
        const std::string tool = r.driver.tool.empty() ? "-" : r.driver.tool;
        std::printf("%-34s %-13s %-6s | %8.2f %9.2f %6.2f | %s\n", r.name.c_str(), r.placement.c_str(),
                    tool.c_str(), r.driver.total, r.libmodbus.total, Ratio(r.driver.total, r.libmodbus.total),
                    byCall.c_str());
    }
}

void PrintMany(const std::vector<ManyRow>& rows, double seconds)
{
    if (rows.empty())
        return;
    std::printf("\nMany channels in one process, one host thread per channel reading 1 register for %.1f s, unpinned "
                "(medians over the runs)\n",
                seconds);
    std::printf("%8s | %24s | %22s | %15s | %15s | %11s | %17s | %15s | %15s | %6s\n", "", "reads per second",
                "CPU per read, us", "switches/read", "KB/idle channel", "threads idle", "KB held stopped",
                "start, ms", "ready, ms", "");
    std::printf("%8s | %8s %9s %5s | %7s %8s %5s | %7s %7s | %7s %7s | %5s %5s | %8s %8s | %7s %7s | %7s %7s | %6s\n",
                "channels", "driver", "libmodbus", "ratio", "driver", "libmodb.", "ratio", "driver", "libmodb.",
                "driver", "libmodb.", "drv", "lib", "driver", "libmodb.", "driver", "libmodb.", "driver", "libmodb.",
                "failed");
    for (const ManyRow& r : rows) {
        const ManyFigures& d = r.driver;
        const ManyFigures& l = r.libmodbus;
        std::printf("%8d | %8.0f %9.0f %5.2f | %7.1f %8.1f %5.2f | %7.2f %7.2f | %7.1f %7.1f | %5.0f %5.0f | %8.0f "
                    "%8.0f | %7.1f %7.1f | %7.1f %7.1f | %6ld\n",
                    r.channels, d.readsPerSecond, l.readsPerSecond, Ratio(d.readsPerSecond, l.readsPerSecond),
                    d.cpuUsPerRead, l.cpuUsPerRead, Ratio(d.cpuUsPerRead, l.cpuUsPerRead), d.switchesPerRead,
                    l.switchesPerRead, d.idleKbPerChannel, l.idleKbPerChannel, d.idleThreads, l.idleThreads,
                    d.stoppedKb, l.stoppedKb, d.startMs, l.startMs, d.readyMs, l.readyMs, d.failed + l.failed);
    }
    // Footnote listing the thread count left after the stop for each channel count, since the
    // table has no column for it.
    std::printf("threads idle: threads of the process with every channel idle, less those before; KB held stopped "
                "and the threads left (driver / libmodbus):");
    for (const ManyRow& r : rows)
        std::printf(" %d: %.0f/%.0f", r.channels, r.driver.stoppedThreads, r.libmodbus.stoppedThreads);
    std::printf("\n");
}

void PrintInstructions(const std::vector<InstructionRow>& rows)
{
    if (rows.empty())
        return;
    std::printf("\nInstructions per TCP read (callgrind, every thread of the client, one processor)\n");
    std::printf("%-14s | %10s %10s %7s\n", "registers", "driver", "libmodbus", "ratio");
    for (const InstructionRow& r : rows)
        std::printf("%-14d | %10.0f %10.0f %7.2f\n", r.registers, r.driver, r.libmodbus, Ratio(r.driver, r.libmodbus));
    // The breakdowns follow the main table, one block per register count. A row with no driverTop
    // prints nothing here. A row with no driverValueLibrary stops after its top functions.
    for (const InstructionRow& r : rows) {
        if (r.driverTop.empty())
            continue;
        std::printf("\nWhere the driver's instructions per %d-register read go (each function's own, the largest)\n",
                    r.registers);
        for (const auto& [name, n] : r.driverTop)
            std::printf("  %9.1f  %5.1f %%  %s\n", n, r.driver > 0 ? 100.0 * n / r.driver : NAN, name.c_str());
        if (r.driverValueLibrary.empty())
            continue;
        std::printf("The value library's interface per %d-register read in the driver's client, with what each "
                    "calls; then per register\n(the host loop calls hvCreate, hvGetCount, hvGetElemU32 and hvRelease "
                    "itself, once a read)\n",
                    r.registers);
        // The third column divides by the register count to give the cost per register: 500
        // instructions in a 125-register read prints 4.0.
        for (const auto& [name, n] : r.driverValueLibrary)
            std::printf("  %9.1f  %5.1f %%  %8.1f  %s\n", n, r.driver > 0 ? 100.0 * n / r.driver : NAN,
                        n / r.registers, name.c_str());
    }
}

} // namespace bench
