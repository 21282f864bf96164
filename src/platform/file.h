// Files: an append-only text file that other programs may read while it is written, reached
// only through folders that nobody but this process's user and root can change, and the
// reading of small whole files with their owner and permissions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// How an attempt to open a file ended.
enum class OpenOutcome {
    kOpened,
    kFailed,  // the system could not open it (missing rights, a file where a folder should be, ...)
    kRefused, // something on the way is controlled by another user: see AppendFile::Open
};

class AppendFile {
public:
    static constexpr uint32_t kFileMode = 0640;
    static constexpr uint32_t kFolderMode = 0750;

    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens the file for appending, creating it (kFileMode) and the missing folders on the way
    // (kFolderMode), both less the umask. The path is walked one folder at a time, each folder
    // held open while the next is opened, so no folder can be exchanged between its check and
    // its use. The file is refused when
    //   - a folder on the way belongs to a user other than root and this process's user, or
    //     every user may write to it and it lacks the sticky bit (such a user could put
    //     anything in place of what lies below it);
    //   - a symbolic link on the way belongs to such another user;
    //   - the file's own name is a symbolic link, or the file is not a regular file, belongs to
    //     another user, or has more than one name (a hard link to a file elsewhere).
    // why receives a short text telling what failed or was refused, without the path of the
    // file itself (empty when opened).
    OpenOutcome Open(const std::string& path, std::string& why);
    bool IsOpen() const { return fd_ >= 0; }
    // Writes all bytes at the end of the file; errors are ignored by design of the callers.
    void Write(const char* data, size_t size);
    void Close();

private:
    int fd_ = -1;
};

// The owner and permission bits of a file.
struct FileFacts {
    uint32_t owner = 0;
    uint32_t mode = 0; // permission bits only (07777)
};

// The effective user of this process.
uint32_t EffectiveUserId();

// Reads a whole regular file (anything else fails with EINVAL, and a pipe at the name does not
// block the caller). Returns false with errno set when it cannot be read. With facts, the owner
// and permissions of the opened file itself are given too.
bool ReadWholeFile(const std::string& path, std::string& out, FileFacts* facts = nullptr);

} // namespace platform
