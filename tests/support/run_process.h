// Runs a program as a user would from a shell and collects what it printed and its exit code.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/spawn.h"

namespace testing_support {

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs program with the arguments, stdin from /dev/null, and waits for it to end. With
// interruptAfterLines, the program gets SIGINT (as from Ctrl-C) once it has printed that many
// lines on standard output. A program that stays silent for 30 s is killed, so the test fails
// on its exit code instead of hanging.
inline ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                                const std::vector<std::string>& extraEnvironment = {}, size_t interruptAfterLines = 0)
{
    ProcessResult result;
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    const Spawned spawned = Spawn(all, Output::Pipe, Output::Pipe, extraEnvironment);
    if (spawned.pid > 0) {
        const pid_t pid = spawned.pid;
        pollfd fds[2] = {{spawned.out, POLLIN, 0}, {spawned.err, POLLIN, 0}};
        int open = 2;
        bool interrupted = false;
        char buf[4096];
        while (open > 0) {
            if (poll(fds, 2, 30000) <= 0)
                break;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0)
                    continue;
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    fds[i].fd = -1;
                    --open;
                } else {
                    (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
                }
            }
            if (interruptAfterLines > 0 && !interrupted) {
                size_t printed = 0;
                for (char c : result.out)
                    printed += c == '\n' ? 1 : 0;
                if (printed >= interruptAfterLines) {
                    kill(pid, SIGINT);
                    interrupted = true;
                }
            }
        }
        if (open > 0)
            kill(pid, SIGKILL);
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            result.exitCode = WEXITSTATUS(status);
        close(spawned.out);
        close(spawned.err);
    }
    return result;
}

} // namespace testing_support
