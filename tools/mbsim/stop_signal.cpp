/*
 * Turns SIGINT and SIGTERM into a readable signalfd descriptor; Install must succeed before fd()
 * or Take() are used, and the destructor closes the descriptor.
 */
#include "stop_signal.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mbsim {

StopSignal::~StopSignal()
{
    if (fd_ >= 0)
        close(fd_);
}

bool StopSignal::Install(std::string& error)
{
    signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Blocking comes first so the two signals wait for the descriptor instead of ending the
    // process.
    if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) {
        error = std::string("sigprocmask: ") + std::strerror(errno);
        return false;
    }
    fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd_ < 0) {
        error = std::string("signalfd: ") + std::strerror(errno);
        return false;
    }
    return true;
}

std::string StopSignal::Take()
{
    signalfd_siginfo info{};
    // A short or failed read, e.g. nothing pending on this non-blocking descriptor, gives the
    // generic name.
    if (read(fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
        return "a signal";
    return info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM";
}

} // namespace mbsim
