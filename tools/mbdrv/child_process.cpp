/*
 * Runs a program with its standard output in a pipe, hands that output out line by line, and ends
 * the program. Start spawns it and keeps pid_ and the pipe's read end in output_. ReadLine fills
 * pending_ from the pipe and cuts lines from it. Stop closes the pipe, sends SIGTERM, waits until
 * a deadline and then uses SIGKILL; the destructor calls Stop, so the child is ended with the
 * object.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace mbdrv {
namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Never below 0: poll treats a negative timeout as waiting forever, so a past deadline must
    // become an immediate check.
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

ChildProcess::~ChildProcess() { Stop(2000); }

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments, std::string& error)
{
    int pipeEnds[2];
    // Close-on-exec keeps both ends out of the child; the dup2 copy on its standard output does
    // not inherit the flag.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    std::vector<std::string> words;
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    pid_t pid = -1;
    int rc = program.find('/') != std::string::npos
                 ? posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                 : posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end at once; if it stayed open, read would never see the end of
    // output after the child exits.
    close(pipeEnds[1]);
    if (rc != 0) {
        close(pipeEnds[0]);
        error = "cannot start " + program + ": " + std::strerror(rc);
        return false;
    }
    pid_ = pid;
    output_ = pipeEnds[0];
    return true;
}

bool ChildProcess::ReadLine(std::string& line, int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return true;
        }
        if (output_ < 0)
            return false;
        pollfd p{output_, POLLIN, 0};
        // The wait is what remains of one deadline, so a line built from several reads still comes
        // within timeoutMs.
        int ready = poll(&p, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[512];
        ssize_t n = read(output_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // End of output or a read error: closing and looping on lets lines already buffered be
        // returned before false.
        if (n <= 0) {
            close(output_);
            output_ = -1;
            continue;
        }
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

int ChildProcess::Stop(int timeoutMs)
{
    if (output_ >= 0) {
        close(output_);
        output_ = -1;
    }
    if (pid_ < 0)
        return -1;
    kill(pid_, SIGTERM);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        // Checks every 10 ms; an error other than EINTR, such as no such child, ends the wait with
        // status left at 0.
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_ || (done < 0 && errno != EINTR))
            break;
        if (MillisecondsLeft(deadline) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0); // a killed process is reaped at once
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    return status;
}

} // namespace mbdrv
