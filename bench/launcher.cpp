/*
 * Pins the benchmark's processes to processors and runs client processes over a pair of pipes. The
 * processor set seen at the first call to StartingSet is cached, and every later placement picks
 * from it or restores it, so that first call must come before anything narrows the affinity.
 * ClientProcess::Start spawns the child with one pipe on its standard input and another on its
 * standard output, then waits for its "ready" line. Ask writes one command line and reads one
 * answer line through ReadLine, which keeps any bytes after the newline in pending_ for the next
 * call. Stop closes both pipes and reaps the child.
 */
#include "launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <climits>

#include "support/spawn.h"

namespace bench {

namespace {

// The processors the program could use when it started.
const cpu_set_t& StartingSet()
{
    // Computed once, on the first call; if the affinity cannot be read, processor 0 alone is
    // assumed.
    static const cpu_set_t set = [] {
        cpu_set_t s;
        CPU_ZERO(&s);
        if (sched_getaffinity(0, sizeof s, &s) != 0)
            CPU_SET(0, &s);
        return s;
    }();
    return set;
}

} // namespace

const char* PlacementName(Placement placement)
{
    return placement == Placement::OneProcessor ? "one processor" : placement == Placement::Split ? "split" : "unpinned";
}

namespace {

// The n-th processor of the starting set (counting from 0), or the last one there is.
bool PinToUsable(int n)
{
    const cpu_set_t& start = StartingSet();
    int chosen = -1;
    // Walks the set in order, counting members in seen: with members {2, 5, 7} and n = 1 the loop
    // stops at 5, and with n = 4 it runs out with chosen left at 7; a chosen of -1 would fall back
    // to processor 0.
    for (int cpu = 0, seen = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &start)) {
            chosen = cpu;
            if (seen++ == n)
                break;
        }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(chosen < 0 ? 0 : chosen, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

} // namespace

bool SetPlacement(Placement placement)
{
    // Split and one processor both put the calling process on the first processor; only the slave
    // of a split moves to the second, through SetSlavePlacement.
    if (placement != Placement::Unpinned)
        return PinToUsable(0);
    cpu_set_t set = StartingSet();
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

bool SetSlavePlacement(Placement placement)
{
    return placement == Placement::Split ? PinToUsable(1) : SetPlacement(placement);
}

std::string SelfPath()
{
    char path[PATH_MAX];
    // One byte is kept free and the length comes from readlink's result, since readlink writes no
    // terminating zero; on failure it returns -1 and the path comes back empty.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

bool ClientProcess::Start(const std::vector<std::string>& args, int timeoutMs)
{
    int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
    if (args.empty() || pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        for (int fd : {toChild[0], toChild[1]})
            if (fd >= 0)
                close(fd);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The dup2 copies on 0 and 1 do not carry close-on-exec, while the O_CLOEXEC originals are
    // closed in the child when it execs.
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::vector<std::string> strings = args;
    std::vector<char*> argv;
    for (std::string& a : strings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn does not search PATH, so args[0] must be a path to the program; pid_ only holds
    // a process when it returns 0.
    const int started = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends, so the child's exit gives EOF on out_ and closing in_
    // gives EOF to the child.
    close(toChild[0]);
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    if (started != 0) {
        pid_ = -1;
        Stop();
        return false;
    }
    // Any other first line, or none within timeoutMs, fails the start and leaves the process for
    // Stop.
    return ReadLine(timeoutMs) == "ready";
}

std::string ClientProcess::ReadLine(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{out_, POLLIN, 0};
        // The empty string covers a timeout, a closed pipe, EOF and a read error alike; bytes
        // already in pending_ stay for the next call.
        if (left <= 0 || out_ < 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            return std::string();
        char buf[512];
        const ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0)
            return std::string();
        pending_.append(buf, static_cast<size_t>(n));
    }
}

std::string ClientProcess::Ask(const std::string& command, int timeoutMs)
{
    const std::string line = command + "\n";
    if (in_ < 0 || write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return std::string();
    return ReadLine(timeoutMs);
}

void ClientProcess::Stop()
{
    for (int* fd : {&in_, &out_}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    // Closing in_ first is what gives the child EOF, so it can leave before this wait; a wait
    // result of -1 sends it to EndProcess.
    if (pid_ > 0 && testing_support::WaitForExit(pid_, 5000) == -1)
        testing_support::EndProcess(pid_);
    pid_ = -1;
}

} // namespace bench
