/*
 * Entry for a client process: parses the command line into a Job, starts a driver or libmodbus
 * client on the given link, makes warm-up reads, then either serves batch commands from the parent
 * over stdin and stdout or runs a fixed number of reads and exits. In the fixed mode a PerfControl
 * brackets the reads so perf counts only them. The --many mode skips all of this and hands its
 * arguments to RunManyChannels.
 */
#include "client_mode.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clients.h"
#include "many_channels.h"
#include "usage_sample.h"

namespace bench {

namespace {

// Reads made before any measurement; their results are ignored.
constexpr int kWarmUpReads = 20;

// Tells a counting perf to count from now on ("enable") or no more ("disable") and waits (at
// most ten seconds) until it has.
class PerfControl {
public:
    // Opening a FIFO without O_NONBLOCK blocks until its other end is opened, so construction
    // waits for the peer; a failed open leaves -1, which Say checks.
    PerfControl(const char* control, const char* ack)
        : control_(open(control, O_WRONLY | O_CLOEXEC)), ack_(open(ack, O_RDONLY | O_CLOEXEC))
    {
    }
    ~PerfControl()
    {
        for (int fd : {control_, ack_})
            if (fd >= 0)
                close(fd);
    }
    PerfControl(const PerfControl&) = delete;
    PerfControl& operator=(const PerfControl&) = delete;

    // Writes the command whole, then waits up to 10000 ms for any reply on the ack FIFO; false
    // when a FIFO did not open, the write was short, the wait timed out or the read got nothing.
    // The reply's text is not checked.
    bool Say(const char* command)
    {
        const size_t size = std::strlen(command);
        if (control_ < 0 || ack_ < 0 || write(control_, command, size) != static_cast<ssize_t>(size))
            return false;
        pollfd p{ack_, POLLIN, 0};
        char reply[16];
        return poll(&p, 1, 10000) == 1 && read(ack_, reply, sizeof reply) > 0;
    }

private:
    int control_;
    int ack_;
};

// What a client process is asked to do.
struct Job {
    uint16_t count = 1;
    uint16_t address = 0;
    bool expectFailure = false; // the reads must fail (an exception answer)
    long reads = 0;             // > 0: this many reads and end
    const char* perfControl = nullptr;
    const char* perfAck = nullptr;
};

// One read as the job wants it: false when it did not end as expected.
bool ReadAsExpected(Client& client, const Job& job)
{
    // With expectFailure a failed read is the expected outcome, so comparing with the flag inverts
    // the result.
    return client.Read(job.count, job.address) != job.expectFailure;
}

// Exit code 0 only when every read went as expected; 1 also when perf did not acknowledge enable
// or disable.
int RunReads(Client& client, const Job& job, PerfControl* perf)
{
    if (perf != nullptr && !perf->Say("enable\n"))
        return 1;
    long failed = 0;
    for (long i = 0; i < job.reads; ++i)
        failed += ReadAsExpected(client, job) ? 0 : 1;
    if (perf != nullptr && !perf->Say("disable\n"))
        return 1;
    return failed == 0 ? 0 : 1;
}

// Answers batch commands until its input ends.
int ServeBatches(Client& client, const Job& job)
{
    // Tells the parent that the warm-up is over and batch lines may be sent.
    std::printf("ready\n");
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        // A line that is not a number gives n = 0, which is answered with the usage of an empty
        // batch.
        const long n = std::strtol(line, nullptr, 10);
        long failed = 0;
        const Usage before = SampleUsage();
        for (long i = 0; i < n; ++i)
            failed += ReadAsExpected(client, job) ? 0 : 1;
        const Usage used = SampleUsage() - before;
        std::printf("%lld %lld %lld %lld %lld %ld\n", static_cast<long long>(used.wallNs),
                    static_cast<long long>(used.userNs), static_cast<long long>(used.systemNs),
                    static_cast<long long>(used.voluntarySwitches), static_cast<long long>(used.involuntarySwitches),
                    failed);
        std::fflush(stdout);
    }
    return 0;
}

int PrintUsage(const char* program)
{
    std::fprintf(stderr,
                 "usage: %s --client driver|libmodbus tcp PORT|rtu DEVICE REGS [--address A] [--expect-failure]\n"
                 "                 [--reads N [--perf-control FIFO ACK]]\n"
                 "       %s --many driver|libmodbus CHANNELS PORT SECONDS\n",
                 program, program);
    // Exit code 2 marks a usage error, apart from 1 for a failed run.
    return 2;
}

// The options after the five fixed arguments; false for one it does not know.
bool ParseJob(int argc, char** argv, Job& job)
{
    // argv[1] to argv[5] are the fixed mode, side, transport, port or device and register count,
    // so options start at index 6.
    for (int i = 6; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--address") == 0 && hasValue)
            job.address = static_cast<uint16_t>(std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--expect-failure") == 0)
            job.expectFailure = true;
        else if (std::strcmp(argv[i], "--reads") == 0 && hasValue)
            job.reads = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--perf-control") == 0 && i + 2 < argc) {
            job.perfControl = argv[++i];
            job.perfAck = argv[++i];
        } else
            return false;
    }
    return true;
}

} // namespace

int RunClientMode(int argc, char** argv)
{
    // --many takes exactly four arguments after itself.
    if (std::strcmp(argv[1], "--many") == 0) {
        if (argc != 6)
            return PrintUsage(argv[0]);
        return RunManyChannels(argv[2], std::atoi(argv[3]), static_cast<uint16_t>(std::atoi(argv[4])),
                               std::atof(argv[5]));
    }
    Job job;
    if (argc < 6 || !ParseJob(argc, argv, job))
        return PrintUsage(argv[0]);
    Link link;
    link.tcp = std::strcmp(argv[3], "tcp") == 0;
    if (link.tcp)
        link.port = static_cast<uint16_t>(std::atoi(argv[4]));
    else
        link.device = argv[4];
    const int count = std::atoi(argv[5]);
    // 125 is the largest count Client::Read accepts.
    if (count < 1 || count > 125)
        return PrintUsage(argv[0]);
    job.count = static_cast<uint16_t>(count);
    // ProcessWide: this process has one channel, reached through the library's exported entries.
    auto client = MakeClient(argv[2], DriverObject::ProcessWide);
    if (client == nullptr || !client->Start(link)) {
        std::fprintf(stderr, "the %s client cannot start on %s\n", argv[2], argv[4]);
        return 1;
    }
    // The first reads may wait for the connection; they are not measured.
    for (int i = 0; i < kWarmUpReads; ++i)
        client->Read(job.count);
    // Without --reads, or with a non-positive count, the process serves batches instead.
    if (job.reads <= 0)
        return ServeBatches(*client, job);
    if (job.perfControl != nullptr) {
        // perf lives only through RunReads, so its FIFOs close right after the disable.
        PerfControl perf(job.perfControl, job.perfAck);
        return RunReads(*client, job, &perf);
    }
    return RunReads(*client, job, nullptr);
}

} // namespace bench
