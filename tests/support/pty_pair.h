// Two connected pseudo-terminals made by socat: the driver opens one end as its tty, a peer
// (the test itself, or a slave program) the other.
#pragma once

#include <filesystem>
#include <string>

#include "support/spawn.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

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
        pid_ = Spawn({"socat", "pty,raw,echo=0,link=" + driverEnd_, "pty,raw,echo=0,link=" + peerEnd_},
                     Output::Discard, Output::Discard)
                   .pid;
        if (pid_ < 0)
            return false;
        return WaitUntil([&] { return std::filesystem::exists(driverEnd_) && std::filesystem::exists(peerEnd_); },
                         10000);
    }
    // Ends socat, which removes both ends.
    void Stop()
    {
        EndProcess(pid_, 5000);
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
