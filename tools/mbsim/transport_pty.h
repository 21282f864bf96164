// A pseudo-terminal that the simulator creates: it serves on the master side; a master
// program opens the slave side (its path, and optionally a symbolic link to it).
#pragma once

#include <string>

namespace mbsim {

class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool Open(std::string& error);
    // Makes link a symbolic link to the slave side (an old link there is replaced; any other
    // file is left alone and refused). The link is removed again at the end.
    bool Link(const std::string& link, std::string& error);

    int fd() const { return master_; }
    const std::string& path() const { return path_; }

private:
    int master_ = -1;
    // The simulator keeps the slave side open itself, so that the master side stays usable
    // (no hang-up) while no program has it open, and so that its raw mode stays set.
    int slaveHold_ = -1;
    std::string path_;
    std::string link_;
};

} // namespace mbsim
