/*
 * Opens a file for appending by walking its folder path one part at a time with openat, each step
 * relative to the folder opened before. Every folder's owner and write bits are checked on the
 * way, and a symbolic link is followed only when root or the effective user owns it. OpenFolder
 * drives the walk through a queue of name parts, and a link's target is put at the front of that
 * queue. OpenStart opens the root or the current folder at the start, and again for an absolute
 * link target. AppendFile::Open then opens or creates the last name with O_NOFOLLOW and checks the
 * file itself before keeping the descriptor; ReadWholeFile reads a regular file in 64 KiB pieces.
 */
#include "platform/file.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Symbolic links followed on the way to one file, as many as the system itself follows.
constexpr int kMaxLinks = 40;

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    void Reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    int Release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Only root or the process's effective user passes; any other owner fails the checks below.
bool TrustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// Why a folder cannot be trusted with what lies below it (null when it can).
const char* FolderProblem(const struct stat& st)
{
    if (!TrustedOwner(st.st_uid))
        return "belongs to another user";
    // A folder every user may write to passes only with the sticky bit, which keeps other users
    // from removing or renaming entries they do not own.
    if ((st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0)
        return "can be written by every user and has no sticky bit";
    return nullptr;
}

std::string Quoted(const std::string& name) { return "'" + (name.empty() ? std::string("/") : name) + "'"; }

void SplitInto(const std::string& path, std::deque<std::string>& parts, bool atFront)
{
    std::deque<std::string> found;
    size_t pos = 0;
    // Empty parts from repeated slashes or at either end are skipped, so "/a//b/" yields "a" and
    // "b". Because pos runs up to size(), a last part without a trailing slash is taken too.
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash > pos)
            found.push_back(path.substr(pos, slash - pos));
        pos = slash + 1;
    }
    if (atFront)
        parts.insert(parts.begin(), found.begin(), found.end());
    else
        parts.insert(parts.end(), found.begin(), found.end());
}

OpenOutcome Failed(std::string& why, const std::string& what, int error)
{
    why = what + ": " + std::strerror(error);
    return OpenOutcome::kFailed;
}

OpenOutcome Refused(std::string& why, const std::string& what)
{
    why = what;
    return OpenOutcome::kRefused;
}

bool ReadLink(int folder, const std::string& name, off_t sizeHint, std::string& target)
{
    // readlinkat adds no terminator and truncates without an error, so a result that fills the
    // buffer may be cut off. The buffer starts one byte above the size lstat reported (or at 256)
    // and doubles over four tries: 256, 512, 1024, 2048.
    size_t size = sizeHint > 0 ? static_cast<size_t>(sizeHint) + 1 : 256;
    for (int attempt = 0; attempt < 4; ++attempt, size *= 2) {
        target.assign(size, '\0');
        ssize_t n = ::readlinkat(folder, name.c_str(), target.data(), size);
        if (n < 0)
            return false;
        if (static_cast<size_t>(n) < size) {
            target.resize(static_cast<size_t>(n));
            return true;
        }
    }
    errno = ENAMETOOLONG;
    return false;
}

// Opens a starting folder of the walk ("/" or the current folder) and checks it.
OpenOutcome OpenStart(bool absolute, Descriptor& folder, std::string& shown, std::string& why)
{
    shown = absolute ? "" : ".";
    folder.Reset(::open(absolute ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return Failed(why, "cannot open the folder " + Quoted(shown), errno);
    struct stat st {};
    if (::fstat(folder.get(), &st) != 0)
        return Failed(why, "cannot examine the folder " + Quoted(shown), errno);
    if (const char* problem = FolderProblem(st))
        return Refused(why, "the folder " + Quoted(shown) + " " + problem);
    return OpenOutcome::kOpened;
}

// Walks to the folder that holds the file, creating what is missing, and leaves it open in
// folder. Every folder reached is checked; a symbolic link is followed only when it belongs to
// root or to this process's user, and its target is walked in the same way.
OpenOutcome OpenFolder(const std::string& path, Descriptor& folder, std::string& why)
{
    std::deque<std::string> parts;
    SplitInto(path, parts, false);
    std::string shown;
    OpenOutcome outcome = OpenStart(!path.empty() && path[0] == '/', folder, shown, why);
    if (outcome != OpenOutcome::kOpened)
        return outcome;
    int links = 0;
    while (!parts.empty()) {
        const std::string name = parts.front();
        parts.pop_front();
        if (name == ".")
            continue;
        const std::string next = shown + "/" + name;
        // With O_NOFOLLOW, a symbolic link at name fails (ELOOP, or ENOTDIR with O_DIRECTORY)
        // instead of being followed, so every link passes through the owner check below.
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int fd = ::openat(folder.get(), name.c_str(), flags);
        if (fd < 0 && errno == ENOENT) {
            // A folder made here is this process's own; one that another process made at the
            // same moment is checked like any other.
            if (::mkdirat(folder.get(), name.c_str(), AppendFile::kFolderMode) != 0 && errno != EEXIST)
                return Failed(why, "cannot create the folder " + Quoted(next), errno);
            fd = ::openat(folder.get(), name.c_str(), flags);
        }
        if (fd < 0 && (errno == ELOOP || errno == ENOTDIR)) {
            const int error = errno;
            struct stat link {};
            if (::fstatat(folder.get(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode))
                return Failed(why, "cannot open the folder " + Quoted(next), error);
            if (!TrustedOwner(link.st_uid))
                return Refused(why, "the symbolic link " + Quoted(next) + " belongs to another user");
            // Links are counted over the whole walk, so a loop of links ends in ELOOP once
            // kMaxLinks is passed.
            if (++links > kMaxLinks)
                return Failed(why, "cannot open the folder " + Quoted(next), ELOOP);
            std::string target;
            if (!ReadLink(folder.get(), name, link.st_size, target))
                return Failed(why, "cannot read the symbolic link " + Quoted(next), errno);
            // An absolute target restarts the walk at the root folder; a relative one continues
            // from the folder that holds the link.
            if (!target.empty() && target[0] == '/') {
                outcome = OpenStart(true, folder, shown, why);
                if (outcome != OpenOutcome::kOpened)
                    return outcome;
            }
            // The target's parts go before the parts still to walk: for the path a/b with a link a
            // -> x/y, the walk goes on as x, y, b.
            SplitInto(target, parts, true);
            continue;
        }
        if (fd < 0)
            return Failed(why, "cannot open the folder " + Quoted(next), errno);
        // Reset closes the previous folder only now, after the next one has been opened relative
        // to it.
        folder.Reset(fd);
        shown = next;
        struct stat st {};
        if (::fstat(folder.get(), &st) != 0)
            return Failed(why, "cannot examine the folder " + Quoted(shown), errno);
        if (const char* problem = FolderProblem(st))
            return Refused(why, "the folder " + Quoted(shown) + " " + problem);
    }
    return OpenOutcome::kOpened;
}

} // namespace

uint32_t EffectiveUserId() { return static_cast<uint32_t>(::geteuid()); }

AppendFile::~AppendFile() { Close(); }

OpenOutcome AppendFile::Open(const std::string& path, std::string& why)
{
    Close();
    why.clear();
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path that ends in a slash, '.' or '..' names no file to append to.
    if (name.empty() || name == "." || name == "..")
        return Failed(why, "the name ends in a folder", EISDIR);
    Descriptor folder;
    // The folder part keeps its trailing slash, which SplitInto drops; a path without a slash
    // walks from the current folder.
    OpenOutcome outcome = OpenFolder(slash == std::string::npos ? std::string() : path.substr(0, slash + 1), folder, why);
    if (outcome != OpenOutcome::kOpened)
        return outcome;
    // An existing file is opened without O_CREAT, so that the system's own protection of files
    // in shared folders does not hide what is wrong with it; a missing one is created anew.
    // Not blocking: a pipe at the name with nobody reading it must not hold the caller.
    const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    Descriptor file(::openat(folder.get(), name.c_str(), flags));
    // Creating with O_EXCL never takes over a file that appeared in the meantime. If one did
    // appear (EEXIST), it is opened like an existing file and checked below. A name that vanishes
    // again between the tries is retried up to three times.
    for (int attempt = 0; file.get() < 0 && errno == ENOENT && attempt < 3; ++attempt) {
        file.Reset(::openat(folder.get(), name.c_str(), flags | O_CREAT | O_EXCL, kFileMode));
        if (file.get() < 0 && errno == EEXIST)
            file.Reset(::openat(folder.get(), name.c_str(), flags));
    }
    if (file.get() < 0) {
        const int error = errno;
        struct stat link {};
        // With O_NOFOLLOW, a link at the final name shows up as ELOOP. fstatat confirms it is a
        // link before the open is reported as refused.
        if (error == ELOOP && ::fstatat(folder.get(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(link.st_mode))
            return Refused(why, "its name is a symbolic link");
        return Failed(why, "cannot open the file", error);
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0)
        return Failed(why, "cannot examine the file", errno);
    if (!S_ISREG(st.st_mode))
        return Refused(why, "it is not a regular file");
    if (!TrustedOwner(st.st_uid))
        return Refused(why, "the file belongs to another user");
    if (st.st_nlink > 1)
        return Refused(why, "the file has other names (hard links)");
    // O_NONBLOCK was needed only for the open; clearing it makes later writes wait like ordinary
    // ones. A failed F_GETFL leaves the flags as they are.
    const int status = ::fcntl(file.get(), F_GETFL);
    if (status >= 0)
        ::fcntl(file.get(), F_SETFL, status & ~O_NONBLOCK);
    fd_ = file.Release();
    return OpenOutcome::kOpened;
}

void AppendFile::Write(const char* data, size_t size)
{
    if (fd_ < 0)
        return;
    while (size > 0) {
        // write may take only part of the bytes, so the loop goes on from where it stopped. Any
        // error other than EINTR drops the rest.
        ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void AppendFile::Close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool ReadWholeFile(const std::string& path, std::string& out, FileFacts* facts)
{
    out.clear();
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the fstat check below
    // then rejects anything that is not a regular file.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return false;
    }
    if (facts != nullptr) {
        facts->owner = static_cast<uint32_t>(st.st_uid);
        // Masking with 07777 keeps the setuid, setgid and sticky bits along with the permission
        // bits.
        facts->mode = static_cast<uint32_t>(st.st_mode & 07777);
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return true;
}

} // namespace platform
