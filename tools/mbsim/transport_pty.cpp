/*
 * Creates a pseudo-terminal pair for serving. Open makes the master side non-blocking and keeps
 * the slave side open in raw mode; Link can then point a symbolic link at the slave path. The
 * destructor removes the link only if it still points at this slave path, then closes both sides.
 */
#include "transport_pty.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "transport_serial.h"

namespace mbsim {

PseudoTerminal::~PseudoTerminal()
{
    if (!link_.empty()) {
        char target[512];
        // readlink adds no terminating null, so n bounds the text; a link that now points
        // elsewhere is left in place.
        ssize_t n = readlink(link_.c_str(), target, sizeof target - 1);
        if (n >= 0 && std::string(target, static_cast<size_t>(n)) == path_)
            unlink(link_.c_str());
    }
    if (slaveHold_ >= 0)
        close(slaveHold_);
    if (master_ >= 0)
        close(master_);
}

bool PseudoTerminal::Open(std::string& error)
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // On any failure in Open, descriptors already opened stay in the members and are closed by the
    // destructor.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    char name[256];
    if (ptsname_r(master_, name, sizeof name) != 0) {
        error = std::string("ptsname: ") + std::strerror(errno);
        return false;
    }
    path_ = name;
    slaveHold_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveHold_ < 0) {
        error = "cannot open " + path_ + ": " + std::strerror(errno);
        return false;
    }
    // Raw mode is set through the held slave descriptor, so bytes pass unchanged between the two
    // sides.
    if (!MakeRaw(slaveHold_, error))
        return false;
    // Non-blocking master: reads and writes return at once instead of waiting.
    int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = std::string("fcntl: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool PseudoTerminal::Link(const std::string& link, std::string& error)
{
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = "--pty-link " + link + " exists and is not a symbolic link";
            return false;
        }
        // Any existing symbolic link is replaced, whatever it points to.
        unlink(link.c_str());
    }
    if (symlink(path_.c_str(), link.c_str()) != 0) {
        error = "cannot make the link " + link + ": " + std::strerror(errno);
        return false;
    }
    // link_ is set only after symlink succeeds, so the destructor never removes a link this object
    // did not make.
    link_ = link;
    return true;
}

} // namespace mbsim
