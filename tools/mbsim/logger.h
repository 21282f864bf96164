// What the simulator tells on standard error with -v: one line per event, stamped with the
// seconds since the start. Quiet otherwise.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace mbsim {

class Logger {
public:
    explicit Logger(bool verbose, std::FILE* out = stderr)
        : verbose_(verbose), out_(out), start_(std::chrono::steady_clock::now())
    {
    }
    bool verbose() const { return verbose_; }
    void Line(const std::string& text) const;

private:
    bool verbose_;
    std::FILE* out_;
    std::chrono::steady_clock::time_point start_;
};

} // namespace mbsim
