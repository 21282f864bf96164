// The driver against libmodbus's own client, per transaction and per channel: wall time and
// the CPU of each side's own process, system calls, instructions, and the cost of many
// channels in one process. See README.md.
//
//   modbus_bench [--quick] [--callgrind] [--cases LIST] [--rounds N] [--channels LIST] [--seconds S] [--runs N]
//
// The program also runs as the client process of the cases (see client_mode.h).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "cases.h"
#include "client_mode.h"
#include "launcher.h"

namespace {

// Returns 2, the exit status main gives for bad arguments; the case names are listed from
// bench::CaseNames, so the text follows the known cases.
int PrintUsage(const char* program)
{
    std::fprintf(stderr,
                 "usage: %s [--quick] [--cases LIST] [--rounds N] [--channels LIST] [--seconds S] [--runs N]\n"
                 "  --quick          fewer and shorter batches, 1 and 16 channels\n"
                 "  --callgrind      adds the instruction counts to the cases chosen with --cases\n"
                 "  --cases LIST     comma-separated, of:",
                 program);
    for (const std::string& name : bench::CaseNames())
        std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n"
                         "  --rounds N       batches of each side in the timed cases\n"
                         "  --channels LIST  numbers of channels of the many-channel case (1,16,64,256)\n"
                         "  --seconds S      reading time of each many-channel run\n"
                         "  --runs N         runs of each side per number of channels\n");
    return 2;
}

// Empty items are dropped: "1,,16," gives {"1", "16"}.
std::vector<std::string> Split(const std::string& list)
{
    std::vector<std::string> parts;
    std::istringstream in(list);
    for (std::string part; std::getline(in, part, ',');)
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

// An unknown flag, a flag missing its value, an unknown case name or an out-of-range number fails
// the whole parse. atoi and atof give 0 for text that is not a number, and the range checks then
// reject it, so "--rounds x" fails.
bool Parse(int argc, char** argv, bench::Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--quick") {
            o.quick = true;
        } else if (a == "--callgrind") {
            // --callgrind only adds the instructions case to the chosen cases.
            o.cases.insert("instructions");
        } else if (a == "--cases" && hasValue) {
            for (const std::string& name : Split(argv[++i])) {
                bool known = false;
                for (const std::string& k : bench::CaseNames())
                    known = known || k == name;
                if (!known)
                    return false;
                o.cases.insert(name);
            }
        } else if (a == "--rounds" && hasValue) {
            o.rounds = std::atoi(argv[++i]);
            if (o.rounds < 1)
                return false;
        } else if (a == "--channels" && hasValue) {
            for (const std::string& n : Split(argv[++i])) {
                const int channels = std::atoi(n.c_str());
                // Each number of channels must lie in 1..1000; repeated numbers are kept, and each
                // one is run.
                if (channels < 1 || channels > 1000)
                    return false;
                o.channels.push_back(channels);
            }
        } else if (a == "--seconds" && hasValue) {
            o.seconds = std::atof(argv[++i]);
            if (o.seconds <= 0)
                return false;
        } else if (a == "--runs" && hasValue) {
            o.manyRuns = std::atoi(argv[++i]);
            if (o.manyRuns < 1)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// The machine's load averages, which say how far the figures can be trusted.
std::string LoadAverage()
{
    // Only the first three fields, the 1, 5 and 15 minute averages, are read; when the file cannot
    // be read they stay empty.
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

} // namespace

int main(int argc, char** argv)
{
    // The client modes are checked before Parse, which does not accept their arguments; everything
    // goes to RunClientMode as given.
    if (argc >= 2 && (std::strcmp(argv[1], "--client") == 0 || std::strcmp(argv[1], "--many") == 0))
        return bench::RunClientMode(argc, argv);
    bench::Options options;
    if (!Parse(argc, argv, options))
        return PrintUsage(argv[0]);
    const auto start = std::chrono::steady_clock::now();
    const std::string loadBefore = LoadAverage();
    bench::Results results;
    const bool ok = bench::RunCases(options, results);
    // The tables are printed even when RunCases failed, so the figures gathered before the failure
    // are still shown.
    bench::PrintTransactions(results.transactions);
    bench::PrintSyscalls(results.syscalls);
    bench::PrintMany(results.many, results.manySeconds);
    bench::PrintInstructions(results.instructions);
    std::printf("\n%s in %.0f s; load average (1, 5, 15 min) before %s, after %s\n",
                ok ? "finished" : "stopped by a failure",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), loadBefore.c_str(),
                LoadAverage().c_str());
    // Exit status: 0 when every case ran, 1 on a failure, 2 (from PrintUsage) on bad arguments.
    return ok ? 0 : 1;
}
