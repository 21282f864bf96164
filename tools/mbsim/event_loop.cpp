/*
 * Run drives each of the four serving modes. On each pass it polls the stop signal, the listening
 * or datagram socket and every channel. It then reads input, hands framed requests to the
 * responder, queues the answers by due time, and writes the ones that are due. Each byte-stream
 * channel keeps its own frame reader, session, pending queue and output buffer, while datagrams
 * are framed one at a time and share one queue with per-peer sessions. A channel's bytes are
 * scanned with the input open as they arrive, and scanned again as ended once the channel has been
 * silent for the gap. Closed channels are erased at the end of each pass, and in connect mode that
 * also sets the time of the next connection attempt.
 */
#include "event_loop.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "transport_socket.h"

namespace mbsim {

namespace {

constexpr auto kReconnectPause = std::chrono::milliseconds(200);
constexpr int kConnectTimeoutMs = 1000;
// This bounds one poll wait, so the loop also wakes when nothing is due.
constexpr int kLongestWaitMs = 1000;
// This is how many unwritten bytes a channel may hold (1,048,576). SendDue drops an answer that
// would go past it.
constexpr size_t kOutputLimit = 1 << 20;
// When this many peers have sessions and an unknown peer sends, every session is forgotten at
// once.
constexpr size_t kUdpSessionLimit = 256;

} // namespace

EventLoop::EventLoop(Responder& responder, const Codec& codec, const Logger& log, StopSignal& stop, uint32_t gapMs,
                     std::optional<Clock::time_point> deadline)
    : responder_(responder), codec_(codec), log_(log), stop_(stop), gap_(gapMs), deadline_(deadline)
{
}

// Only channel descriptors are closed here, and only those that CloseChannel has not closed
// already.
EventLoop::~EventLoop()
{
    for (auto& channel : channels_) {
        if (!channel->closed)
            close(channel->fd);
    }
}

// A line is not closable: end of input leaves it open, and a read error ends the loop with 1.
int EventLoop::ServeLine(int fd, std::string& error)
{
    channels_.push_back(std::make_unique<Channel>(fd, false, "line", codec_));
    return Run(Mode::Line, error);
}

int EventLoop::ServeTcp(int listenFd, std::string& error)
{
    listenFd_ = listenFd;
    return Run(Mode::Tcp, error);
}

int EventLoop::ServeUdp(int fd, std::string& error)
{
    udpFd_ = fd;
    return Run(Mode::Udp, error);
}

int EventLoop::ServeConnect(const std::string& host, uint16_t port, const std::function<void()>& onConnected,
                            std::string& error)
{
    connectHost_ = host;
    connectPort_ = port;
    onConnected_ = onConnected;
    return Run(Mode::Connect, error);
}

// Takes the earliest of these times, capped at one second ahead: the deadline, each channel's
// first pending answer, the end of each channel's silence gap, the first datagram answer, and the
// next connect attempt while disconnected.
int EventLoop::TimeoutMs(Clock::time_point now) const
{
    Clock::time_point wake = now + std::chrono::milliseconds(kLongestWaitMs);
    auto earlier = [&](Clock::time_point t) { wake = std::min(wake, t); };
    if (deadline_)
        earlier(*deadline_);
    for (const auto& channel : channels_) {
        if (!channel->pending.empty())
            earlier(channel->pending.front().due);
        if (!channel->reader.Empty())
            earlier(channel->lastInput + gap_);
    }
    if (!udpPending_.empty())
        earlier(udpPending_.front().due);
    if (!connectHost_.empty() && channels_.empty())
        earlier(reconnectAt_);
    // duration_cast truncates, so the +1 below rounds up. For example, a wake 2.4 ms away gives 2,
    // then 3.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
    // Round up, so that a wake-up never comes just before what it waits for.
    return wake <= now ? 0 : static_cast<int>(ms + 1);
}

// Turns each answer's delay into a due time counted from now and inserts the answer into the
// queue, which stays sorted by due time. Datagram answers also carry the address they go back to.
void EventLoop::Schedule(std::vector<Scheduled>& queue, std::vector<Outgoing> outs, Clock::time_point now,
                         const sockaddr_storage* to, socklen_t toLength)
{
    for (Outgoing& out : outs) {
        Scheduled item;
        item.due = now + std::chrono::milliseconds(out.delayMs);
        item.out = std::move(out);
        if (to != nullptr) {
            item.to = *to;
            item.toLength = toLength;
        }
        // After everything due no later, so that answers with equal delays keep their order.
        auto at = std::upper_bound(queue.begin(), queue.end(), item.due,
                                   [](Clock::time_point due, const Scheduled& s) { return due < s.due; });
        queue.insert(at, std::move(item));
    }
}

void EventLoop::ReportGarbage(const std::string& where, const ScanResult& garbage)
{
    log_.Line(where + ": discarded " + std::to_string(garbage.consumed) + " bytes (" + garbage.reason + ")");
}

// Drains every result the reader yields for this kind of input end. Garbage is logged and skipped,
// and each request's answers go on the channel's pending queue, answered with the channel's own
// session.
void EventLoop::TakeRequests(Channel& channel, InputEnd end, Clock::time_point now)
{
    while (std::optional<ScanResult> r = channel.reader.Next(end)) {
        if (r->kind == ScanResult::Kind::Garbage) {
            ReportGarbage(channel.name, *r);
            continue;
        }
        Schedule(channel.pending, responder_.Answer(r->request, channel.session), now);
    }
}

// Reads until the descriptor would block, logging and buffering each chunk and stamping the time
// of last input. It then scans the buffer with the input still open.
bool EventLoop::ReadChannel(Channel& channel, Clock::time_point now, std::string& error)
{
    uint8_t buffer[4096];
    while (true) {
        ssize_t n = read(channel.fd, buffer, sizeof buffer);
        if (n > 0) {
            log_.Line(channel.name + " rx " + HexText(ByteView(buffer, static_cast<size_t>(n))));
            channel.reader.Append(ByteView(buffer, static_cast<size_t>(n)));
            channel.lastInput = now;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // A connection closes on end of input or on any read error. A line instead goes on to the
        // checks below.
        if (channel.closable) {
            CloseChannel(channel, n == 0 ? "closed by the peer" : std::strerror(errno));
            return false;
        }
        if (n == 0)
            break; // a terminal with nobody on the other side
        error = std::string("read failed: ") + std::strerror(errno);
        return false;
    }
    TakeRequests(channel, InputEnd::Open, now);
    return true;
}

// Moves every answer already due from the pending queue into the output buffer, in due order. It
// stops once a cut is set, so no answer follows the one that carried it.
void EventLoop::SendDue(Channel& channel, Clock::time_point now)
{
    while (!channel.pending.empty() && channel.pending.front().due <= now && !channel.closeWhenWritten) {
        Outgoing out = std::move(channel.pending.front().out);
        channel.pending.erase(channel.pending.begin());
        log_.Line(channel.name + " tx " + HexText(out.bytes) + (out.closeAfter ? " (then cut)" : ""));
        // A peer that never reads would let output grow without end. Past the limit this answer is
        // logged and dropped, and the answers after it are still tried.
        if (channel.output.size() + out.bytes.size() > kOutputLimit) {
            log_.Line(channel.name + ": nobody reads, answer dropped");
            continue;
        }
        channel.output.insert(channel.output.end(), out.bytes.begin(), out.bytes.end());
        // On a connection, a cut throws away the answers still pending and closes the channel once
        // the output is written. On a line, closeAfter only shows in the log.
        if (out.closeAfter && channel.closable) {
            channel.closeWhenWritten = true;
            channel.pending.clear();
        }
    }
}

// Writes as much buffered output as the descriptor takes and erases what went out. A partial write
// leaves the rest for a later pass, when POLLOUT is asked.
void EventLoop::WriteOutput(Channel& channel)
{
    while (!channel.output.empty()) {
        ssize_t n = write(channel.fd, channel.output.data(), channel.output.size());
        if (n > 0) {
            channel.output.erase(channel.output.begin(), channel.output.begin() + n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (channel.closable) {
            CloseChannel(channel, std::string("write failed: ") + std::strerror(errno));
            return;
        }
        // A line that fails to write drops its buffered output but stays open.
        log_.Line(channel.name + ": write failed: " + std::strerror(errno));
        channel.output.clear();
        return;
    }
    // This happens only after the whole buffer, including the answer that carried the cut, has
    // gone out.
    if (channel.closeWhenWritten)
        CloseChannel(channel, "cut by a fault");
}

// The closed flag makes a second call a no-op. The channel stays in the list until Run erases it
// at the end of the pass.
void EventLoop::CloseChannel(Channel& channel, const std::string& why)
{
    if (channel.closed)
        return;
    log_.Line(channel.name + ": connection closed (" + why + ")");
    close(channel.fd);
    channel.closed = true;
}

// Receives datagrams until recvfrom fails for any reason but EINTR. Each datagram is framed on its
// own as final input, and its answers are queued with the sender's address.
void EventLoop::ReadDatagrams()
{
    uint8_t buffer[2048];
    while (true) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        ssize_t n = recvfrom(udpFd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return;
        const std::string peer = SocketAddressText(from);
        log_.Line(peer + " rx " + HexText(ByteView(buffer, static_cast<size_t>(n))));
        // At the limit, a peer not yet known clears every other peer's session before it gets its
        // own.
        if (udpSessions_.size() >= kUdpSessionLimit && udpSessions_.count(peer) == 0)
            udpSessions_.clear();
        Session& session = udpSessions_[peer];
        // Each datagram is a world of its own: what it does not hold as a request is garbage.
        FrameReader reader(codec_);
        reader.Append(ByteView(buffer, static_cast<size_t>(n)));
        const auto now = Clock::now();
        while (std::optional<ScanResult> r = reader.Next(InputEnd::Final)) {
            if (r->kind == ScanResult::Kind::Garbage)
                ReportGarbage(peer, *r);
            else
                Schedule(udpPending_, responder_.Answer(r->request, session), now, &from, fromLength);
        }
    }
}

// Sends each due datagram answer to the address its request came from. A failed send is logged and
// the answer is lost.
void EventLoop::SendDueDatagrams(Clock::time_point now)
{
    while (!udpPending_.empty() && udpPending_.front().due <= now) {
        Scheduled item = std::move(udpPending_.front());
        udpPending_.erase(udpPending_.begin());
        log_.Line(SocketAddressText(item.to) + " tx " + HexText(item.out.bytes));
        if (sendto(udpFd_, item.out.bytes.data(), item.out.bytes.size(), 0, reinterpret_cast<sockaddr*>(&item.to),
                   item.toLength) < 0)
            log_.Line(std::string("sendto failed: ") + std::strerror(errno));
    }
}

int EventLoop::Run(Mode mode, std::string& error)
{
    while (true) {
        auto now = Clock::now();
        // This is checked before any connect or poll, so a deadline that has already passed stops
        // the loop without serving.
        if (Expired(now)) {
            log_.Line("duration over, stopping");
            return 0;
        }
        // With no connection in connect mode, a connect is tried once the pause is over. It is
        // given the stop descriptor and a 1000 ms limit.
        if (mode == Mode::Connect && channels_.empty() && now >= reconnectAt_) {
            std::string reason;
            int fd = ConnectTcp(connectHost_, connectPort_, stop_.fd(), kConnectTimeoutMs, reason);
            if (fd >= 0) {
                const std::string name = connectHost_ + ":" + std::to_string(connectPort_);
                log_.Line("connected to " + name);
                channels_.push_back(std::make_unique<Channel>(fd, true, name, codec_));
                // onConnected runs for the first connection only, not on reconnects.
                if (!connectedOnce_ && onConnected_)
                    onConnected_();
                connectedOnce_ = true;
            } else {
                log_.Line(reason + ", trying again");
                reconnectAt_ = Clock::now() + kReconnectPause;
            }
            continue; // look at the stop signal and the clock again
        }

        std::vector<pollfd> fds;
        // The stop descriptor always sits at index 0. The listening and datagram sockets take the
        // next slots only when open, so their indexes are recorded rather than assumed.
        fds.push_back({stop_.fd(), POLLIN, 0});
        const size_t listenIndex = fds.size();
        if (listenFd_ >= 0)
            fds.push_back({listenFd_, POLLIN, 0});
        const size_t udpIndex = fds.size();
        if (udpFd_ >= 0)
            fds.push_back({udpFd_, POLLIN, 0});
        const size_t firstChannel = fds.size();
        for (const auto& channel : channels_)
            fds.push_back({channel->fd, static_cast<short>(POLLIN | (channel->output.empty() ? 0 : POLLOUT)), 0});

        int ready = poll(fds.data(), fds.size(), TimeoutMs(now));
        // An interrupted poll is not an error, and the pass goes on to handle what is due.
        if (ready < 0 && errno != EINTR) {
            error = std::string("poll failed: ") + std::strerror(errno);
            return 1;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            log_.Line("stopped by " + stop_.Take());
            return 0;
        }
        now = Clock::now();
        if (listenFd_ >= 0 && (fds[listenIndex].revents & POLLIN) != 0) {
            std::string peer;
            // Accepts every waiting connection until AcceptConnection returns a negative value.
            for (int fd; (fd = AcceptConnection(listenFd_, peer)) >= 0;) {
                log_.Line("connection from " + peer);
                channels_.push_back(std::make_unique<Channel>(fd, true, peer, codec_));
            }
        }
        if (udpFd_ >= 0) {
            if ((fds[udpIndex].revents & POLLIN) != 0)
                ReadDatagrams();
            // This runs on every pass, because datagram answers fall due by time, not by socket
            // events.
            SendDueDatagrams(now);
        }
        for (size_t i = 0; i < channels_.size(); ++i) {
            Channel& channel = *channels_[i];
            // Channels accepted during this pass have no poll slot, so they get no events and only
            // their timers are handled.
            const short events = firstChannel + i < fds.size() ? fds[firstChannel + i].revents : 0;
            // A failed read on a line ends the loop with 1. A connection that closed instead is
            // skipped now and erased below.
            if ((events & (POLLIN | POLLHUP | POLLERR)) != 0 && !ReadChannel(channel, now, error) && !channel.closed)
                return 1;
            if (channel.closed)
                continue;
            // For example, with a gap of 4 ms and the last byte at 10 ms, the leftover bytes are
            // scanned as ended by silence at 14 ms or later.
            if (!channel.reader.Empty() && now - channel.lastInput >= gap_)
                TakeRequests(channel, InputEnd::Silence, now);
            SendDue(channel, now);
            WriteOutput(channel);
        }
        const size_t before = channels_.size();
        // Closed channels are erased only here, after the loop over them, so the Channel
        // references taken above stay valid.
        std::erase_if(channels_, [](const std::unique_ptr<Channel>& c) { return c->closed; });
        // Losing a connection in connect mode delays the next attempt by the pause.
        if (mode == Mode::Connect && before > channels_.size())
            reconnectAt_ = now + kReconnectPause;
    }
}

} // namespace mbsim
