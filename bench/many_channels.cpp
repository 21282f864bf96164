/*
 * Runs in a client process and measures one side's cost of many channels. Memory and thread counts
 * are read at fixed points, and CPU time, switches and wall time are taken around a reading phase
 * in which every channel has a thread of its own. The order is: a warm-up channel, the base
 * reading, starting every channel, a first good read on each, the idle reading, the timed phase,
 * stopping, and two last readings. The return value is 2 for bad arguments, 1 for a channel that
 * failed to start or answer, and 0 once the line is printed.
 */
#include "many_channels.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "clients.h"
#include "usage_sample.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Reads until the first good answer, for at most about five seconds.
bool FirstRead(Client& client)
{
    const auto until = Clock::now() + std::chrono::seconds(5);
    // A failed read is retried every millisecond, so a channel whose connection is still coming up
    // is not counted as broken.
    while (!client.Read(1)) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

int RunManyChannels(const std::string& side, int channels, uint16_t port, double seconds)
{
    if (channels < 1 || seconds <= 0)
        return 2;
    Link link;
    link.port = port;
    {
        // The warm-up client lives only in this block and is destroyed before the base reading, so
        // its once-per-process setup is already inside base.
        auto warm = MakeClient(side, DriverObject::OwnInstance);
        if (warm == nullptr || !warm->Start(link) || !FirstRead(*warm)) {
            std::fprintf(stderr, "the %s client cannot read from port %u\n", side.c_str(), port);
            return 1;
        }
        warm->Stop();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const ProcessStatus base = ReadProcessStatus();

    std::vector<std::unique_ptr<Client>> clients;
    clients.reserve(static_cast<size_t>(channels));
    const auto startAt = Clock::now();
    for (int i = 0; i < channels; ++i) {
        clients.push_back(MakeClient(side, DriverObject::OwnInstance));
        if (!clients.back()->Start(link)) {
            std::fprintf(stderr, "channel %d of %s did not start\n", i, side.c_str());
            return 1;
        }
    }
    const double startMs = MillisecondsSince(startAt);
    for (auto& client : clients)
        if (!FirstRead(*client)) {
            std::fprintf(stderr, "a channel of %s never answered\n", side.c_str());
            return 1;
        }
    // readyMs counts from the first start, so it includes startMs.
    const double readyMs = MillisecondsSince(startAt);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const ProcessStatus idle = ReadProcessStatus();

    // The host threads wait for the go, so that starting them is not measured.
    std::atomic<bool> go{false}, stop{false};
    std::vector<long> reads(static_cast<size_t>(channels), 0), failed(static_cast<size_t>(channels), 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < channels; ++i)
        threads.emplace_back([&, i] {
            // wait blocks while go is still false; the 100 ms sleep before the first SampleUsage
            // gives every thread time to reach it.
            go.wait(false);
            Client& client = *clients[static_cast<size_t>(i)];
            long good = 0, bad = 0;
            // Relaxed is enough: the flag only has to be seen eventually, and join orders
            // everything else.
            while (!stop.load(std::memory_order_relaxed))
                (client.Read(1) ? good : bad)++;
            reads[static_cast<size_t>(i)] = good;
            failed[static_cast<size_t>(i)] = bad;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Usage before = SampleUsage();
    go = true;
    go.notify_all();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : threads)
        t.join();
    // The usage spans from just before go until every thread has joined, so the last reads after
    // stop are inside it.
    const Usage used = SampleUsage() - before;
    long totalReads = 0, totalFailed = 0;
    for (int i = 0; i < channels; ++i) {
        totalReads += reads[static_cast<size_t>(i)];
        totalFailed += failed[static_cast<size_t>(i)];
    }

    for (auto& client : clients)
        client->Stop();
    // clear destroys the clients, so stopped is read after they are let go, and settled half a
    // second later.
    clients.clear();
    const ProcessStatus stopped = ReadProcessStatus();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const ProcessStatus settled = ReadProcessStatus();

    // settled_threads is printed last; RunOnce in the measuring program takes its presence as a
    // sign that the line is complete.
    std::printf("start_ms=%.3f ready_ms=%.3f base_kb=%lld base_threads=%d idle_kb=%lld idle_threads=%d "
                "reads=%ld wall_ns=%lld cpu_ns=%lld switches=%lld failed=%ld stopped_kb=%lld stopped_threads=%d "
                "settled_kb=%lld settled_threads=%d\n",
                startMs, readyMs, static_cast<long long>(base.residentKb), base.threads,
                static_cast<long long>(idle.residentKb), idle.threads, totalReads,
                static_cast<long long>(used.wallNs), static_cast<long long>(used.cpuNs()),
                static_cast<long long>(used.switches()), totalFailed, static_cast<long long>(stopped.residentKb),
                stopped.threads, static_cast<long long>(settled.residentKb), settled.threads);
    // Flushed so the whole line is written out before the function returns.
    std::fflush(stdout);
    return 0;
}

} // namespace bench
