// Programs started by the tests (peers, simulators, socat, the tools under test): the one place
// that starts them, and the one that ends them.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/wait_until.h"

extern char** environ;

namespace testing_support {

// Where a started program's standard output or standard error goes.
enum class Output { Inherit, Discard, Pipe };

struct Spawned {
    pid_t pid = -1; // -1 when the program did not start
    int out = -1;   // the read end of its standard output, with Output::Pipe
    int err = -1;   // the read end of its standard error, with Output::Pipe
};

// Starts args[0] (looked up in PATH when it holds no '/') with the further arguments, standard
// input from /dev/null, and the environment with extraEnvironment ("NAME=value") added. The
// pipes are made close-on-exec, so that a program another thread starts meanwhile holds no end
// of them and their end of file comes when this program ends.
inline Spawned Spawn(const std::vector<std::string>& args, Output out, Output err,
                     const std::vector<std::string>& extraEnvironment = {})
{
    Spawned spawned;
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    auto closeAll = [&] {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            if (fd >= 0)
                close(fd);
    };
    if (args.empty() || (out == Output::Pipe && pipe2(outPipe, O_CLOEXEC) != 0) ||
        (err == Output::Pipe && pipe2(errPipe, O_CLOEXEC) != 0)) {
        closeAll();
        return spawned;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const auto route = [&](Output output, int fd, int pipeEnd) {
        if (output == Output::Pipe)
            posix_spawn_file_actions_adddup2(&actions, pipeEnd, fd);
        else if (output == Output::Discard)
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
    };
    route(out, 1, outPipe[1]);
    route(err, 2, errPipe[1]);

    std::vector<std::string> strings = args;
    std::vector<char*> argv;
    for (std::string& a : strings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        environment.emplace_back(*e);
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const int started = posix_spawnp(&spawned.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        spawned.pid = -1;
        closeAll();
        return spawned;
    }
    for (int* writeEnd : {&outPipe[1], &errPipe[1]}) {
        if (*writeEnd >= 0)
            close(*writeEnd);
        *writeEnd = -1;
    }
    spawned.out = outPipe[0];
    spawned.err = errPipe[0];
    return spawned;
}

// The exit code of a started program (128 + the signal for one a signal ended), or -1 when it
// has not ended within timeoutMs.
inline int WaitForExit(pid_t pid, int timeoutMs)
{
    int code = -1;
    if (pid <= 0)
        return code;
    WaitUntil(
        [&] {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) != pid)
                return false;
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        },
        timeoutMs);
    return code;
}

// Asks a started program to end (SIGTERM) and kills it when it has not ended after graceMs.
inline void EndProcess(pid_t pid, int graceMs = 2000)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (WaitForExit(pid, graceMs) == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

} // namespace testing_support
