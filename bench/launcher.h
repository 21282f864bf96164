// Where the benchmark's processes run and how the measuring program talks to its clients.
//
// The placement is set on the measuring program itself before it starts a case's slave and
// clients; they inherit it, so "one processor" puts every process of the case on the same one.
// A client is this program started again in its client mode: it answers one line per command
// on its standard output.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

// Unpinned: every process on every processor, where the scheduler puts them; split: the
// slave on the second processor and the clients on the first, so that every answer crosses
// processors as it does from a real device; one processor: everything on the first.
enum class Placement { Unpinned, Split, OneProcessor };

const char* PlacementName(Placement placement);

// Puts the calling process (and what it starts from now on) on the first processor it may use,
// or back on every processor it could use when the program started. False when the system
// refuses.
bool SetPlacement(Placement placement);
// For the slave of a split placement: the calling process on the second processor it may use
// (the first when there is only one).
bool SetSlavePlacement(Placement placement);

// This program's own path, for starting it again in a client mode.
std::string SelfPath();

class ClientProcess {
public:
    ClientProcess() = default;
    ~ClientProcess() { Stop(); }
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    // Starts the program and waits at most timeoutMs for its "ready" line.
    bool Start(const std::vector<std::string>& args, int timeoutMs = 20000);
    // Sends one command line and gives back the answer line ("" when none came in timeoutMs).
    std::string Ask(const std::string& command, int timeoutMs);
    // Closes its input (which ends it) and waits for it; kills it when it stays.
    void Stop();

private:
    std::string ReadLine(int timeoutMs);

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string pending_;
};

} // namespace bench
