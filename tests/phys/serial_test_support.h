// Pseudo-terminal pairs made by socat for the serial tests: the driver opens one end as its
// tty, the test plays the device on the other. Also a view of the driver's end that reads its
// line settings back, a recording traffic target, and a device whose modem lines the test
// can watch (a pseudo-terminal has none).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "phys/physical_layer.h"
#include "platform/serial_device.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

extern char** environ;

namespace testing_support {

using Bytes = std::vector<uint8_t>;
using SteadyClock = std::chrono::steady_clock;

// The baud rate the kernel keeps for the tty behind fd (any rate, not only the standard ones).
uint32_t KernelBaudRate(int fd);

// A plain descriptor on a tty, raw, closed at the end.
class TtyHandle {
public:
    explicit TtyHandle(const std::string& path, bool raw = true)
    {
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0 && raw) {
            termios t{};
            tcgetattr(fd_, &t);
            cfmakeraw(&t);
            tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~TtyHandle()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    TtyHandle(const TtyHandle&) = delete;
    TtyHandle& operator=(const TtyHandle&) = delete;

    int fd() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    termios Settings() const
    {
        termios t{};
        tcgetattr(fd_, &t);
        return t;
    }

private:
    int fd_ = -1;
};

// The test's side of the line: writes, reads with a limit, and an optional thread that
// answers every byte it reads (an echoing converter).
class Peer {
public:
    explicit Peer(const std::string& path) : tty_(path) {}
    ~Peer() { StopAnswering(); }

    bool IsOpen() const { return tty_.IsOpen(); }

    void Write(const Bytes& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(tty_.fd(), bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else {
                pollfd p{tty_.fd(), POLLOUT, 0};
                poll(&p, 1, 100);
            }
        }
    }

    // Reads until count bytes are in or timeoutMs have passed.
    Bytes Read(size_t count, int timeoutMs = 3000)
    {
        Bytes got;
        auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < count) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
            if (left <= 0)
                break;
            pollfd p{tty_.fd(), POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0)
                continue;
            uint8_t buffer[256];
            size_t want = count - got.size() < sizeof buffer ? count - got.size() : sizeof buffer;
            ssize_t n = read(tty_.fd(), buffer, want);
            if (n > 0)
                got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    // Everything that arrives within quietMs of silence.
    Bytes Drain(int quietMs = 200) { return Read(1u << 20, quietMs); }

    // Answers every byte read with answer(byte) until StopAnswering.
    void AnswerEveryByte(std::function<uint8_t(uint8_t)> answer)
    {
        answering_ = true;
        answerer_ = std::thread([this, answer] {
            while (answering_) {
                pollfd p{tty_.fd(), POLLIN, 0};
                if (poll(&p, 1, 20) <= 0)
                    continue;
                uint8_t b = 0;
                if (read(tty_.fd(), &b, 1) == 1) {
                    std::lock_guard<std::mutex> g(m_);
                    heard_.push_back(b);
                    uint8_t reply = answer(b);
                    (void)!write(tty_.fd(), &reply, 1);
                }
            }
        });
    }
    void StopAnswering()
    {
        answering_ = false;
        if (answerer_.joinable())
            answerer_.join();
    }
    Bytes Heard()
    {
        std::lock_guard<std::mutex> g(m_);
        return heard_;
    }

private:
    TtyHandle tty_;
    std::atomic<bool> answering_{false};
    std::thread answerer_;
    std::mutex m_;
    Bytes heard_;
};

class RecordingSpy : public SPhysicalLayerSpy {
public:
    void OnBytesSent(uint32_t n) override { sent += n; }
    void OnBytesReceived(uint32_t n) override { received += n; }
    void OnDataReceived(const uint8_t*, uint32_t) override {}
    std::atomic<uint32_t> sent{0};
    std::atomic<uint32_t> received{0};
};

// A real device whose modem lines are simulated and recorded with their times, and which
// keeps the line it was given (a pseudo-terminal always shows 8 bits without parity).
class LineWatchingDevice : public platform::SerialDevice {
public:
    struct Change {
        std::string what;
        SteadyClock::time_point at;
    };

    int rs485Error = ENOTTY; // 0: the kernel's RS-485 mode is there
    int ctsAfterRtsMs = -1;  // CTS follows RTS after this long; -1 never

    int ApplyLine(const platform::SerialLine& line) override
    {
        {
            std::lock_guard<std::mutex> g(m_);
            applied_ = line;
        }
        return platform::SerialDevice::ApplyLine(line);
    }
    platform::SerialLine Applied()
    {
        std::lock_guard<std::mutex> g(m_);
        return applied_;
    }

    int SetModemLine(platform::SerialModemLine line, bool on) override
    {
        std::lock_guard<std::mutex> g(m_);
        const char* name = line == platform::SerialModemLine::Dtr ? "DTR" : "RTS";
        changes_.push_back({std::string(name) + (on ? " on" : " off"), SteadyClock::now()});
        if (line == platform::SerialModemLine::Rts) {
            rtsOn_ = on;
            rtsRaised_ = SteadyClock::now();
        }
        return 0;
    }
    int GetCts(bool& on) override
    {
        std::lock_guard<std::mutex> g(m_);
        on =
            rtsOn_ && ctsAfterRtsMs >= 0 && SteadyClock::now() - rtsRaised_ >= std::chrono::milliseconds(ctsAfterRtsMs);
        return 0;
    }
    int EnableRs485() override
    {
        std::lock_guard<std::mutex> g(m_);
        changes_.push_back({"RS-485", SteadyClock::now()});
        return rs485Error;
    }

    std::vector<Change> Changes()
    {
        std::lock_guard<std::mutex> g(m_);
        return changes_;
    }
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (const Change& c : Changes())
            names.push_back(c.what);
        return names;
    }
    void ClearChanges()
    {
        std::lock_guard<std::mutex> g(m_);
        changes_.clear();
    }

private:
    std::mutex m_;
    std::vector<Change> changes_;
    platform::SerialLine applied_;
    bool rtsOn_ = false;
    SteadyClock::time_point rtsRaised_;
};

inline long MsBetween(SteadyClock::time_point from, SteadyClock::time_point to)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

} // namespace testing_support
