// The simulator's one thread: waits with poll() on the stop signal, the listening socket,
// the open channels and the next due answer, reads requests, and writes the answers when
// they are due. Every wait ends at once on SIGINT or SIGTERM and at the end of --duration.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec.h"
#include "frame_reader.h"
#include "logger.h"
#include "responder.h"
#include "stop_signal.h"

namespace mbsim {

class EventLoop {
public:
    using Clock = std::chrono::steady_clock;

    EventLoop(Responder& responder, const Codec& codec, const Logger& log, StopSignal& stop, uint32_t gapMs,
              std::optional<Clock::time_point> deadline);
    ~EventLoop();

    // Each serves until stopped (0) or until the channel fails for good (1, reason in error).
    int ServeLine(int fd, std::string& error);      // serial device or pseudo-terminal
    int ServeTcp(int listenFd, std::string& error); // any number of connections
    int ServeUdp(int fd, std::string& error);
    // Connects to the master, serves the connection, and connects again when it closes.
    // onConnected runs after the first connection is made.
    int ServeConnect(const std::string& host, uint16_t port, const std::function<void()>& onConnected,
                     std::string& error);

private:
    struct Scheduled {
        Clock::time_point due;
        Outgoing out;
        sockaddr_storage to{}; // datagrams only
        socklen_t toLength = 0;
    };
    struct Channel {
        Channel(int fd, bool closable, std::string name, const Codec& codec)
            : fd(fd), closable(closable), name(std::move(name)), reader(codec)
        {
        }
        int fd;
        bool closable; // a TCP connection: closes on a cut and when the peer closes
        std::string name;
        FrameReader reader;
        Session session;
        std::vector<Scheduled> pending; // in the order they fall due
        Bytes output;
        bool closeWhenWritten = false;
        bool closed = false;
        Clock::time_point lastInput{};
    };

    enum class Mode { Line, Tcp, Udp, Connect };
    int Run(Mode mode, std::string& error);

    bool Expired(Clock::time_point now) const { return deadline_ && now >= *deadline_; }
    int TimeoutMs(Clock::time_point now) const;
    void Schedule(std::vector<Scheduled>& queue, std::vector<Outgoing> outs, Clock::time_point now,
                  const sockaddr_storage* to = nullptr, socklen_t toLength = 0);
    // false when the channel failed for good (a line; error set) or closed (a connection).
    bool ReadChannel(Channel& channel, Clock::time_point now, std::string& error);
    void TakeRequests(Channel& channel, InputEnd end, Clock::time_point now);
    void ReportGarbage(const std::string& where, const ScanResult& garbage);
    void SendDue(Channel& channel, Clock::time_point now);
    void WriteOutput(Channel& channel);
    void CloseChannel(Channel& channel, const std::string& why);
    void ReadDatagrams();
    void SendDueDatagrams(Clock::time_point now);

    Responder& responder_;
    const Codec& codec_;
    const Logger& log_;
    StopSignal& stop_;
    std::chrono::milliseconds gap_;
    std::optional<Clock::time_point> deadline_;

    std::vector<std::unique_ptr<Channel>> channels_;
    int listenFd_ = -1;
    int udpFd_ = -1;
    std::vector<Scheduled> udpPending_;
    std::map<std::string, Session> udpSessions_;
    std::string connectHost_;
    uint16_t connectPort_ = 0;
    std::function<void()> onConnected_;
    bool connectedOnce_ = false;
    Clock::time_point reconnectAt_{};
};

} // namespace mbsim
