// A program started for a test (a Modbus slave, a simulator) that says "ready" on its
// standard output once it serves; it is ended when the test ends.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/spawn.h"

namespace testing_support {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program and waits at most timeoutMs for readyText on its output.
    bool Start(const std::vector<std::string>& args, int timeoutMs = 15000, const std::string& readyText = "ready")
    {
        const Spawned spawned = Spawn(args, Output::Pipe, Output::Inherit);
        if (spawned.pid < 0)
            return false;
        pid_ = spawned.pid;
        output_ = spawned.out;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string& text = said_;
        text.clear();
        while (text.find(readyText) == std::string::npos) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{output_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buf[256];
            ssize_t n = read(output_, buf, sizeof buf);
            if (n <= 0)
                return false;
            text.append(buf, static_cast<size_t>(n));
        }
        return true;
    }

    // What the program wrote before and with its ready text.
    const std::string& Said() const { return said_; }

    void Signal(int sig)
    {
        if (pid_ > 0)
            kill(pid_, sig);
    }
    // The exit code (128 + the signal for one a signal ended), or -1 when it did not end
    // within timeoutMs.
    int WaitExit(int timeoutMs)
    {
        const int code = WaitForExit(pid_, timeoutMs);
        if (code != -1)
            pid_ = -1;
        return code;
    }

    void Stop()
    {
        if (output_ >= 0) {
            close(output_);
            output_ = -1;
        }
        EndProcess(pid_);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string said_;
};

} // namespace testing_support
