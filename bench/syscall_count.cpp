/*
 * Counts a client process's system calls per transaction, trying perf first and falling back to
 * strace when perf produced no total. The perf path makes two FIFOs in a temporary directory and
 * runs the client under perf stat with them as perf's control channel. It also hands both FIFO
 * paths to the client, so the client can enable counting around its reads; the comma-separated
 * output is then divided by the read count. The strace path runs the client twice and divides the
 * difference of the two summaries by the difference in reads. An empty tool in the result means
 * neither path produced figures.
 */
#include "syscall_count.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/run_process.h"

namespace bench {

namespace {

// The calls that the request paths make; the total covers the others.
const char* const kNamed[] = {"sched_yield", "poll",  "ppoll",      "select",     "pselect6", "read",
                              "write",       "recvfrom", "sendto",  "ioctl",      "futex",    "epoll_wait",
                              "epoll_pwait", "nanosleep", "clock_nanosleep"};

// A temporary directory for perf's files, removed with what it holds.
class TempFiles {
public:
    // mkdtemp fills in the X's in place. On failure dir_ stays empty and ok() reports false.
    TempFiles()
    {
        char name[] = "/tmp/modbus_bench_calls_XXXXXX";
        if (mkdtemp(name) != nullptr)
            dir_ = name;
    }
    ~TempFiles()
    {
        // Only these three names are unlinked before rmdir, and rmdir fails on a directory that
        // still holds anything else.
        for (const char* f : {"/out", "/control", "/ack"})
            unlink((dir_ + f).c_str());
        if (!dir_.empty())
            rmdir(dir_.c_str());
    }
    TempFiles(const TempFiles&) = delete;
    TempFiles& operator=(const TempFiles&) = delete;
    bool ok() const { return !dir_.empty(); }
    std::string File(const char* name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// Takes the command line by value, so appending the read count leaves the caller's vector
// unchanged.
std::vector<std::string> WithReads(std::vector<std::string> client, long reads)
{
    client.insert(client.end(), {"--reads", std::to_string(reads)});
    return client;
}

SyscallCount WithPerf(const std::vector<std::string>& client, long reads)
{
    SyscallCount count;
    TempFiles files;
    const std::string out = files.File("out"), control = files.File("control"), ack = files.File("ack");
    // Either FIFO failing returns an empty count, which sends CountPerTransaction on to strace.
    if (!files.ok() || mkfifo(control.c_str(), 0600) != 0 || mkfifo(ack.c_str(), 0600) != 0)
        return count;
    // raw_syscalls:sys_enter fires on every call and gives the total. Each named tracepoint gives
    // the count for one call.
    std::string events = "raw_syscalls:sys_enter";
    for (const char* name : kNamed)
        events += std::string(",syscalls:sys_enter_") + name;
    // -x, asks for comma-separated output. -D -1 starts perf with counting disabled until it is
    // enabled through the control FIFO.
    std::vector<std::string> args = {"stat", "-x,", "-D", "-1", "--control", "fifo:" + control + "," + ack, "-e",
                                     events, "-o", out, "--"};
    const std::vector<std::string> program = WithReads(client, reads);
    args.insert(args.end(), program.begin(), program.end());
    args.insert(args.end(), {"--perf-control", control, ack});
    if (testing_support::RunProcess("perf", args).exitCode != 0)
        return count;
    std::ifstream in(out);
    std::string line;
    bool any = false;
    while (std::getline(in, line)) {
        // count,unit,event,...
        const size_t a = line.find(',');
        // Finds the first three commas. A line with fewer than three, or one starting with #, is
        // skipped.
        const size_t b = a == std::string::npos ? a : line.find(',', a + 1);
        const size_t c = b == std::string::npos ? b : line.find(',', b + 1);
        if (c == std::string::npos || line[0] == '#')
            continue;
        const std::string event = line.substr(b + 1, c - b - 1);
        // The count leads the line, and strtod stops at the first comma. A count field that is not
        // numeric parses as 0.
        const double value = std::strtod(line.c_str(), nullptr) / static_cast<double>(reads);
        if (event == "raw_syscalls:sys_enter") {
            count.total = value;
            any = true;
        } else if (event.rfind("syscalls:sys_enter_", 0) == 0) {
            // 19 is the length of "syscalls:sys_enter_", so the key is the bare call name.
            count.each[event.substr(19)] = value;
        }
    }
    // The tool is set only when the total line was read, so a run without it falls back to strace.
    if (any)
        count.tool = "perf";
    return count;
}

SyscallCount StraceRun(const std::vector<std::string>& program)
{
    SyscallCount count;
    TempFiles files;
    const std::string out = files.File("out");
    // -f follows every thread and child, -c writes a summary table instead of a trace, and -q
    // drops attach messages.
    std::vector<std::string> args = {"-f", "-c", "-q", "-o", out, "--"};
    args.insert(args.end(), program.begin(), program.end());
    if (!files.ok() || testing_support::RunProcess("strace", args).exitCode != 0)
        return count;
    // "% time  seconds  usecs/call  calls  [errors]  syscall" rows, then a "total" row.
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;)
            f.push_back(w);
        // Keeps only rows with at least five fields that start with a number, which skips the
        // header and the dashed separator. The calls are the fourth field and the name the last,
        // whether or not the errors column is filled.
        if (f.size() < 5 || f[0].find_first_not_of("0123456789.") != std::string::npos)
            continue;
        const double calls = std::strtod(f[3].c_str(), nullptr);
        if (f.back() == "total") {
            count.total = calls;
            count.tool = "strace";
        } else {
            count.each[f.back()] = calls;
        }
    }
    return count;
}

SyscallCount WithStrace(const std::vector<std::string>& client, long reads)
{
    // The short run has a quarter of the reads, e.g. 500 of 2000. Subtracting it leaves the calls
    // of 1500 reads, without start-up and connection.
    const long shorter = reads / 4;
    const SyscallCount a = StraceRun(WithReads(client, shorter));
    const SyscallCount b = StraceRun(WithReads(client, reads));
    SyscallCount per;
    // A failed run, or a read count of zero or less, returns an empty count.
    if (a.tool.empty() || b.tool.empty() || reads - shorter <= 0)
        return per;
    const double n = static_cast<double>(reads - shorter);
    per.tool = b.tool;
    per.total = (b.total - a.total) / n;
    // Only the longer run's names are kept. A name missing from the shorter run counts as 0 there.
    for (const auto& [name, calls] : b.each) {
        const auto before = a.each.find(name);
        per.each[name] = (calls - (before == a.each.end() ? 0 : before->second)) / n;
    }
    return per;
}

} // namespace

SyscallCount CountPerTransaction(const std::vector<std::string>& client, long reads)
{
    SyscallCount count = WithPerf(client, reads);
    return count.tool.empty() ? WithStrace(client, reads) : count;
}

} // namespace bench
