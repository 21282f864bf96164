// Two connected pseudo-terminals made by socat: the driver opens one end as its tty, a peer
// (the test itself, or a slave program) the other.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/wait_until.h"

extern char** environ;

namespace testing_support {

// Two connected pseudo-terminals; what is written to one end is read from the other.
class PtyPair {
public:
    PtyPair() : driverEnd_(dir_.File("driver")), peerEnd_(dir_.File("peer")) {}
    ~PtyPair() { Stop(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // Starts socat and waits until both ends exist.
    bool Start()
    {
        std::vector<std::string> args = {"socat", "pty,raw,echo=0,link=" + driverEnd_,
                                         "pty,raw,echo=0,link=" + peerEnd_};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        int spawned = posix_spawnp(&pid_, "socat", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            pid_ = -1;
            return false;
        }
        return WaitUntil([&] { return std::filesystem::exists(driverEnd_) && std::filesystem::exists(peerEnd_); },
                         10000);
    }
    void Stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    const std::string& driverEnd() const { return driverEnd_; }
    const std::string& peerEnd() const { return peerEnd_; }

private:
    TempDir dir_;
    std::string driverEnd_;
    std::string peerEnd_;
    pid_t pid_ = -1;
};

} // namespace testing_support
