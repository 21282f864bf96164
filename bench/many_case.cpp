/*
 * Runs the many-channel case from the measuring program. One epoll slave is started for the whole
 * case, and each run is a separate start of this program in its --many mode. The one line of
 * name=value figures from each run is parsed and reduced to medians per side and number of
 * channels. For each number of channels the two sides alternate which goes first from run to run,
 * and any failed run stops the whole case while the rows done so far stay in results.
 */
#include "many_case.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "case_support.h"
#include "phys/ethernet_test_support.h"
#include "support/child_process.h"
#include "support/run_process.h"

namespace bench {

namespace {

using Fields = std::map<std::string, double>;

// The "name=value" pairs of the client's line; empty when the run failed.
Fields RunOnce(const std::string& side, int channels, uint16_t port, double seconds)
{
    const testing_support::ProcessResult r = testing_support::RunProcess(
        SelfPath(), {"--many", side, std::to_string(channels), std::to_string(port), std::to_string(seconds)});
    Fields fields;
    if (r.exitCode != 0) {
        std::fprintf(stderr, "%d channels of %s: the run failed: %s\n", channels, side.c_str(), r.err.c_str());
        return fields;
    }
    std::istringstream in(r.out);
    // Tokens are split on whitespace; a token without '=' is skipped, and a repeated name keeps
    // its last value.
    for (std::string pair; in >> pair;) {
        const size_t eq = pair.find('=');
        if (eq != std::string::npos)
            fields[pair.substr(0, eq)] = std::strtod(pair.c_str() + eq + 1, nullptr);
    }
    // The line is printed whole; its last figure stands for all of them.
    if (fields.count("settled_threads") == 0) {
        std::fprintf(stderr, "%d channels of %s: no figures in \"%s\"\n", channels, side.c_str(), r.out.c_str());
        fields.clear();
    }
    return fields;
}

ManyFigures Summarise(const std::vector<Fields>& runs, int channels)
{
    std::map<std::string, std::vector<double>> series;
    ManyFigures f;
    for (const Fields& r : runs) {
        // at() throws on a missing name; RunOnce only passes on lines that reached
        // settled_threads, the last field printed.
        const double reads = r.at("reads");
        const double wallS = r.at("wall_ns") / 1e9;
        // Example: 30000 reads over a wall_ns of 3e9 give 10000 reads per second, and a cpu_ns of
        // 1.5e9 gives 1.5e9 / 1000 / 30000 = 50 µs per read; a run with no reads makes the
        // per-read figures NAN.
        series["rps"].push_back(wallS > 0 ? reads / wallS : 0);
        series["cpu"].push_back(reads > 0 ? r.at("cpu_ns") / 1000.0 / reads : NAN);
        series["sw"].push_back(reads > 0 ? r.at("switches") / reads : NAN);
        // Idle memory above the base is divided per channel; the thread counts and the stopped
        // memory stay as totals above the base.
        series["idleKb"].push_back((r.at("idle_kb") - r.at("base_kb")) / channels);
        series["idleThreads"].push_back(r.at("idle_threads") - r.at("base_threads"));
        series["stoppedKb"].push_back(r.at("settled_kb") - r.at("base_kb"));
        series["stoppedThreads"].push_back(r.at("settled_threads") - r.at("base_threads"));
        series["start"].push_back(r.at("start_ms"));
        series["ready"].push_back(r.at("ready_ms"));
        // Failures are summed over the runs rather than taken as a median.
        f.failed += static_cast<long>(r.at("failed"));
    }
    f.readsPerSecond = Median(series["rps"]);
    f.cpuUsPerRead = Median(series["cpu"]);
    f.switchesPerRead = Median(series["sw"]);
    f.idleKbPerChannel = Median(series["idleKb"]);
    f.idleThreads = Median(series["idleThreads"]);
    f.stoppedKb = Median(series["stoppedKb"]);
    f.stoppedThreads = Median(series["stoppedThreads"]);
    f.startMs = Median(series["start"]);
    f.readyMs = Median(series["ready"]);
    f.runs = static_cast<int>(runs.size());
    return f;
}

} // namespace

bool RunMany(const Options& options, Results& results)
{
    // Unpinned here, so the slave and the client processes started below may use every processor
    // the program started with.
    if (!SetPlacement(Placement::Unpinned))
        return false;
    const uint16_t port = testing_support::FreePort();
    testing_support::ChildProcess slave;
    if (port == 0 || !slave.Start({BENCH_TCP_SLAVE, std::to_string(port)})) {
        std::fprintf(stderr, "the epoll slave did not start\n");
        return false;
    }
    std::vector<int> counts = options.channels;
    if (counts.empty())
        counts = options.quick ? std::vector<int>{1, 16} : std::vector<int>{1, 16, 64, 256};
    const double seconds = options.seconds > 0 ? options.seconds : options.quick ? 1.0 : 3.0;
    const int runs = options.manyRuns > 0 ? options.manyRuns : options.quick ? 1 : 3;
    results.manySeconds = seconds;
    for (int channels : counts) {
        std::vector<Fields> done[2];
        for (int run = 0; run < runs; ++run)
            for (int turn = 0; turn < 2; ++turn) {
                // Run 0 goes side 0 then side 1, run 1 goes side 1 then side 0, and so on, so
                // neither side always runs first.
                const int side = (run + turn) % 2;
                Fields f = RunOnce(kSides[side], channels, port, seconds);
                if (f.empty())
                    return false;
                done[side].push_back(f);
            }
        results.many.push_back(ManyRow{channels, Summarise(done[0], channels), Summarise(done[1], channels)});
        std::fprintf(stderr, "  done: %d channels\n", channels);
    }
    return true;
}

} // namespace bench
