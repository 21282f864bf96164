// A program that mbdrv starts and stops itself (the demo's slave simulator): its standard
// output is read line by line with a time limit; stopping it is bounded too.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace mbdrv {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program (found on PATH when it has no slash) with the arguments; its standard
    // error goes to ours. False with error set.
    bool Start(const std::string& program, const std::vector<std::string>& arguments, std::string& error);

    // The next line of its output without the line end; false when none came within
    // timeoutMs or the output ended.
    bool ReadLine(std::string& line, int timeoutMs);

    // Asks it to end (SIGTERM), and kills it when it has not ended within timeoutMs. Returns
    // its exit status as waitpid gives it, or -1 when it was not running.
    int Stop(int timeoutMs);

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string pending_;
};

} // namespace mbdrv
