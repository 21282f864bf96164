// SIGINT and SIGTERM as a descriptor that becomes readable, so that every wait of the
// simulator (poll) ends when one arrives.
#pragma once

#include <string>

namespace mbsim {

class StopSignal {
public:
    StopSignal() = default;
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // Blocks the two signals for the process and opens the descriptor; also ignores SIGPIPE,
    // so that a peer that goes away shows as a failed write.
    bool Install(std::string& error);
    int fd() const { return fd_; }
    // The name of the signal that arrived ("SIGTERM"), reading it from the descriptor.
    std::string Take();

private:
    int fd_ = -1;
};

} // namespace mbsim
