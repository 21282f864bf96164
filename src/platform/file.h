// Files: an append-only text file that other programs may read while it is written, and
// the creation of missing folders.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Creates every missing folder on the way to the file named by path. Returns false when a
// folder cannot be made.
bool MakeParentFolders(const std::string& path);

class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens (creating it if needed) for appending; false when it cannot be opened.
    bool Open(const std::string& path);
    bool IsOpen() const { return fd_ >= 0; }
    // Writes all bytes at the end of the file; errors are ignored by design of the callers.
    void Write(const char* data, size_t size);
    void Close();

private:
    int fd_ = -1;
};

// Reads a whole file. Returns false with errno set when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& out);

} // namespace platform
