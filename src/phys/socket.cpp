#include "phys/socket.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "core/format_text.h"
#include "log/io_logger.h"
#include "log/log_categories.h"
#include "phys/echo_check.h"
#include "phys/physical_layer.h"
#include "platform/clock.h"
#include "platform/socket_error_names.h"
#include "zolan/status.h"

namespace {

// Why a UDP listener can neither send nor name its peer yet.
constexpr const char* kNoSenderText = "no device has sent a datagram to this port yet";

platform::AddressFamily FamilyOf(bool ipv6)
{
    return ipv6 ? platform::AddressFamily::IPv6 : platform::AddressFamily::IPv4;
}

// A wait that ends just after the time-out has passed, elapsed milliseconds into it; at least
// 1 ms, and short of an endless wait for any time-out.
uint32_t WaitPastTimeout(uint32_t timeoutMs, uint64_t elapsedMs)
{
    const uint64_t left = elapsedMs > timeoutMs ? 1 : static_cast<uint64_t>(timeoutMs) - elapsedMs + 1;
    return static_cast<uint32_t>(left < platform::kInfinite ? left : platform::kInfinite - 1);
}

// waitMs, cut short so that the wait ends at the deadline (at least 1 ms, as a wait of 0 would
// not look at the socket).
uint32_t WaitBefore(uint64_t deadlineMs, uint32_t waitMs)
{
    const uint64_t now = platform::TickCount64();
    const uint64_t left = deadlineMs > now ? deadlineMs - now : 1;
    return left < waitMs ? static_cast<uint32_t>(left) : waitMs;
}

} // namespace

CSocket::CSocket(CIOGlobals* globals, SPhysicalLayerSpy* target) : CIOApi(globals), target_(target) {}

CSocket::~CSocket()
{
    data_.Close();
    listen_.Close();
}

int32_t CSocket::Init(uint32_t timeoutMs, bool udp, bool broadcast, bool ipv6)
{
    timeout_ = timeoutMs;
    udp_ = udp;
    broadcast_ = udp && broadcast;
    ipv6_ = ipv6;
    return ZS_OK;
}

std::string CSocket::LastErrorText() const
{
    std::lock_guard<std::mutex> guard(textLock_);
    return lastErrorText_;
}

void CSocket::SetLastErrorText(const std::string& text)
{
    std::lock_guard<std::mutex> guard(textLock_);
    lastErrorText_ = text;
}

int32_t CSocket::Fail(const char* operation, int error)
{
    const char* name = platform::SocketErrorName(error);
    SetLastErrorText(FormatText("socket error %s(%d) calling %s()", name, error, operation));
    Log(zlog::SOCKET, "%s() returned error %s (%d)", operation, name, error);
    Close();
    return ZE_FAIL;
}

void CSocket::Close()
{
    if (!data_.IsOpen())
        return;
    {
        std::lock_guard<std::mutex> guard(dataLock_);
        data_.Close();
    }
    hangUpWatched_ = false;
    broken_ = false;
    Log(zlog::SOCKET, "socket closed");
}

void CSocket::CloseListen()
{
    if (!listen_.IsOpen())
        return;
    listen_.Close();
    Log(zlog::SOCKET, "listen socket closed");
}

int32_t CSocket::Resolve(const char* text, uint16_t port, platform::SocketAddress& out)
{
    const platform::AddressFamily family = FamilyOf(ipv6_);
    const bool empty = text == nullptr || *text == '\0';
    if (empty) {
        out = platform::AnyAddress(family, port);
    } else if (!platform::ParseAddressLiteral(family, text, port, out)) {
        int error = platform::ResolveName(family, text, port, out);
        if (error == ENOENT) {
            Log(zlog::SOCKET, "Unexpected error: Address info with null pointer.");
            return ZE_POINTER;
        }
        if (error != 0)
            return Fail("getaddrinfo", error);
    }
    if (broadcast_ && !empty) {
        broadcastDestination_ = out;
        out = platform::AnyAddress(family, port);
    }
    return ZS_OK;
}

int32_t CSocket::CreateAndBind(const char* localAddress, uint16_t localPort, bool share, bool listening)
{
    if (data_.IsOpen()) {
        SetLastErrorText("tried to connect socket twice");
        return ZE_FAIL;
    }
    int error = 0;
    {
        std::lock_guard<std::mutex> guard(dataLock_);
        error = data_.Open(FamilyOf(ipv6_), udp_ ? platform::SocketKind::Datagram : platform::SocketKind::Stream);
        senderKnown_ = false;
    }
    if (error != 0)
        return Fail("socket", error);
    queue_.Clear();
    broken_ = false;
    // A listener binds its port again at once after going offline, although connections it
    // accepted before may still linger on that port.
    if (listening && !udp_ && (error = data_.SetReuseAddress()) != 0)
        return Fail("setsockopt(SO_REUSEADDR)", error);
    if (share) {
        if ((error = data_.SetReusePort()) != 0)
            return Fail("setsockopt(SO_REUSEPORT)", error);
        Log(zlog::SOCKET, "Port is being shared");
    }
    platform::SocketAddress local;
    int32_t status = Resolve(localAddress, localPort, local);
    if (Z_FAILED(status)) {
        Close();
        return status;
    }
    if ((error = data_.Bind(local)) != 0)
        return Fail("bind", error);
    if (broadcast_) {
        Log(zlog::SOCKET, "Broadcast enabled for UDP socket");
        if ((error = data_.SetBroadcast()) != 0)
            return Fail("setsockopt(SO_BROADCAST)", error);
    }
    return ZS_OK;
}

int32_t CSocket::PrepareConnected()
{
    if (!data_.IsOpen())
        return ZE_FAIL;
    int error = data_.SetNonBlocking();
    if (error != 0)
        return Fail("fcntl", error);
    if (!udp_ && (error = data_.SetNoDelay()) != 0)
        return Fail("setsockopt(TCP_NODELAY)", error);
    return ZS_OK;
}

int32_t CSocket::Connect(const char* address, uint16_t port, int32_t localPort)
{
    ClearLastErrorText();
    if (address == nullptr) {
        SetLastErrorText("null address");
        return ZE_POINTER;
    }
    const int32_t local = localPort < 0 && broadcast_ ? static_cast<int32_t>(port) : localPort;
    std::string suffix = local >= 0 ? FormatText(" (local port %u)", static_cast<uint32_t>(local)) : std::string();
    Log(zlog::SOCKET, "connecting socket to '%s' on port %u%s...", address, port, suffix.c_str());
    int32_t status = CreateAndBind(nullptr, local >= 0 ? static_cast<uint16_t>(local) : 0, false, false);
    if (Z_FAILED(status))
        return status;
    platform::SocketAddress remote;
    status = Resolve(address, port, remote);
    if (Z_SUCCEEDED(status) && !broadcast_) {
        // No address is not this host: the connection fails as the connect to nowhere it is.
        int error = *address == '\0' ? EADDRNOTAVAIL : data_.Connect(remote, timeout_, &cancel_);
        if (error != 0)
            status = Fail("connect", error);
    }
    if (Z_SUCCEEDED(status)) {
        platform::SocketAddress bound;
        int error = data_.LocalAddress(bound);
        if (error != 0)
            status = Fail("getsockname", error);
        else
            suffix = FormatText(" (local port %u)", bound.Port());
    }
    if (Z_SUCCEEDED(status))
        status = PrepareConnected();
    if (Z_FAILED(status))
        Close();
    Log(zlog::SOCKET,
        Z_SUCCEEDED(status) ? "socket connected to '%s' on port %u%s!"
                            : "failed to connect socket to '%s' on port %u%s!",
        address, port, suffix.c_str());
    return status;
}

int32_t CSocket::Listen(const char* address, uint16_t port, bool share)
{
    ClearLastErrorText();
    const char* text = address != nullptr ? address : "";
    const std::string place = *text != '\0' ? FormatText("port %u on interface %s", port, text)
                                            : FormatText("port %u on all interfaces", port);
    listenAddress_ = text;
    listenPort_ = port;
    listening_ = true;
    if (udp_) {
        Log(zlog::SOCKET, "Listening on UDP socket on %s!", place.c_str());
        return CreateAndBind(text, port, false, false);
    }
    Log(zlog::SOCKET, "creating socket to listen on %s...", place.c_str());
    int32_t status = CreateAndBind(text, port, share, true);
    if (Z_SUCCEEDED(status)) {
        int error = data_.Listen(1);
        if (error != 0)
            status = Fail("listen", error);
    }
    if (Z_SUCCEEDED(status)) {
        std::lock_guard<std::mutex> guard(dataLock_);
        listen_.TakeFrom(data_);
    }
    Log(zlog::SOCKET, Z_SUCCEEDED(status) ? "listening on %s!" : "failed to create listen socket on %s!",
        place.c_str());
    return status;
}

int32_t CSocket::Accept()
{
    if (udp_) {
        // A datagram listener that a socket error closed is bound again.
        if (!data_.IsOpen()) {
            if (!listening_)
                return ZE_FAIL;
            int32_t status = CreateAndBind(listenAddress_.c_str(), listenPort_, false, false);
            if (Z_FAILED(status))
                return status;
        }
        Log(zlog::SOCKET, "accepted UPD socket connection (by default)!");
        return PrepareConnected();
    }
    if (!listen_.IsOpen() || data_.IsOpen())
        return ZE_FAIL;
    platform::Socket connection;
    platform::SocketAddress peer;
    int error = listen_.Accept(connection, peer);
    if (error == EWOULDBLOCK)
        return ZE_FAIL;
    if (error != 0)
        return Fail("accept", error);
    Log(zlog::SOCKET, "accepted socket connection from %s!", PeerText(peer).c_str());
    {
        std::lock_guard<std::mutex> guard(dataLock_);
        data_.TakeFrom(connection);
    }
    queue_.Clear();
    broken_ = false;
    // Nobody reads the connection while no request runs: the watch tells the connection
    // thread at once when the device goes away, so that its slot is free for it to return.
    error = hangUp_.Watch(data_);
    if (error != 0)
        Log(zlog::SOCKET, "cannot watch the connection for its close (error %s (%d))", platform::SocketErrorName(error),
            error);
    hangUpWatched_ = error == 0;
    return PrepareConnected();
}

std::string CSocket::PeerText(const platform::SocketAddress& address)
{
    uint8_t v4[4];
    if (address.IPv4Bytes(v4))
        return FormatText("%u.%u.%u.%u:%u", v4[0], v4[1], v4[2], v4[3], address.Port());
    if (address.IsIPv6()) {
        std::string text;
        if (platform::AddressToText(address, text))
            return FormatText("[%s]:%u", text.c_str(), address.Port());
        return FormatText("[INVALID_ADDRESS]:%u", address.Port());
    }
    const uint8_t* b = address.bytes;
    return FormatText("<fam=%u;%u.%u.%u.%u:%u>", address.FamilyNumber(), b[4], b[5], b[6], b[7],
                      static_cast<uint32_t>(b[2] << 8 | b[3]));
}

int32_t CSocket::Send(const uint8_t* data, uint32_t count, bool raw)
{
    if (data == nullptr)
        return ZE_POINTER;
    if (count == 0 || !data_.IsOpen())
        return ZE_FAIL;
    const uint64_t start = platform::TickCount64();
    const platform::SocketAddress* destination = broadcast_ ? &broadcastDestination_ : nullptr;
    platform::SocketAddress sender;
    if (AnswersLastSender()) {
        const int error = SenderOfListener(sender);
        // Nobody to send to is no fault of the socket: it stays open for the device to come.
        if (error == EWOULDBLOCK) {
            SetLastErrorText(kNoSenderText);
            Log(zlog::SOCKET, "send() refused: %s", kNoSenderText);
            return ZE_FAIL;
        }
        if (error != 0)
            return Fail("recvfrom", error);
        destination = &sender;
    }
    uint32_t sent = 0;
    uint32_t wouldBlock = 0;
    int32_t result = ZS_OK;
    while (sent < count) {
        long n = data_.Send(data + sent, count - sent, destination);
        if (n > 0) {
            sent += static_cast<uint32_t>(n);
            continue;
        }
        if (n == 0 || n != -EWOULDBLOCK) {
            result = Fail("send", static_cast<int>(-n));
            break;
        }
        ++wouldBlock;
        const uint64_t elapsed = platform::TickCount64() - start;
        if (elapsed > timeout_) {
            result = Fail("send", EWOULDBLOCK);
            break;
        }
        int error = 0;
        platform::SocketWait wait = data_.WaitWritable(kSendRetryMs, &cancel_, error);
        if (wait == platform::SocketWait::Cancelled) {
            Close();
            result = ZE_FAIL;
            break;
        }
        if (wait == platform::SocketWait::Failed) {
            result = Fail("poll", error);
            break;
        }
    }
    if (wouldBlock > 0)
        Log(zlog::SOCKET, "send(%u) return WOULDBLOCK %u times (waited %u msec)", count - sent, wouldBlock,
            static_cast<uint32_t>(platform::TickCount64() - start));
    if (raw || sent == 0)
        return result;
    if (target_ != nullptr)
        target_->OnBytesSent(sent);
    if (Logger() != nullptr)
        Logger()->Dump(zlog::IO_TX, zlog::kLevel, data, sent);
    if (suppressEcho_) {
        int32_t echo = CheckEcho(*this, data, sent, [this](uint8_t* byte) { return Read(byte, 1, true); });
        if (Z_FAILED(echo))
            result = echo;
    }
    return result;
}

void CSocket::ReceiveIntoQueue(uint32_t wanted)
{
    // What the kernel holds is taken in one call where it can be, so that a frame read field
    // by field costs one system call rather than one per field.
    // Left uninitialised: the kernel writes only what arrives, and the pages of the room that
    // no datagram ever reaches are never touched (an idle channel costs no memory for them).
    if (chunk_ == nullptr) {
        chunk_.reset(new (std::nothrow) uint8_t[kReceiveChunk]);
        if (chunk_ == nullptr)
            return;
    }
    uint32_t taken = 0;
    while (data_.IsOpen() && taken < wanted) {
        platform::SocketAddress sender;
        bool truncated = false;
        const bool listener = AnswersLastSender();
        long n = data_.Receive(chunk_.get(), kReceiveChunk, broadcast_ || listener ? &sender : nullptr, truncated);
        if (n == -EWOULDBLOCK)
            break;
        if (n < 0) {
            Fail("recv2", static_cast<int>(-n));
            break;
        }
        if (truncated)
            Log(zlog::SOCKET, "warning: recv returned EMSGSIZE");
        if (listener)
            RememberSender(sender);
        if (n == 0) {
            // A datagram may be empty; on a stream, nothing means the peer has closed.
            if (udp_)
                continue;
            Log(zlog::SOCKET, "socket gracefully closed by the remote partner");
            Close();
            break;
        }
        const uint32_t length = static_cast<uint32_t>(n);
        if (target_ != nullptr)
            target_->OnDataReceived(chunk_.get(), length);
        if (broadcast_) {
            // Each datagram is queued behind its sender: the address length and the address.
            const uint8_t size[4] = {static_cast<uint8_t>(sender.length), static_cast<uint8_t>(sender.length >> 8),
                                     static_cast<uint8_t>(sender.length >> 16),
                                     static_cast<uint8_t>(sender.length >> 24)};
            queue_.Append(size, sizeof size);
            queue_.Append(sender.bytes, sender.length);
            taken += static_cast<uint32_t>(sizeof size) + sender.length;
        }
        queue_.Append(chunk_.get(), length);
        taken += length;
    }
}

int32_t CSocket::Read(uint8_t* buffer, uint32_t count, bool echo, uint64_t deadlineMs)
{
    if (buffer == nullptr)
        return ZE_POINTER;
    // Bytes that arrived before the peer closed are still handed out.
    if (count == 0 || (!data_.IsOpen() && queue_.Empty()))
        return ZE_FAIL;
    uint64_t start = platform::TickCount64();
    uint32_t got = static_cast<uint32_t>(queue_.Take(buffer, count));
    bool closed = false;
    // Right after a request the answer is rarely there yet: the first receive waits for it
    // instead of asking the kernel for nothing. A read whose deadline has passed already
    // (the wait for silence) takes only what the kernel holds.
    bool waitFirst = got == 0 && platform::TickCount64() < deadlineMs;
    while (got < count) {
        if (!data_.IsOpen()) {
            closed = true;
            break;
        }
        if (waitFirst) {
            waitFirst = false;
            int error = 0;
            platform::SocketWait wait =
                data_.WaitReadable(WaitBefore(deadlineMs, WaitPastTimeout(timeout_, 0)), &cancel_, error);
            if (wait == platform::SocketWait::Cancelled) {
                Close();
                closed = true;
                break;
            }
            if (wait == platform::SocketWait::Failed) {
                Fail("poll", error);
                closed = true;
                break;
            }
        }
        const uint32_t before = got;
        ReceiveIntoQueue(count - got);
        got += static_cast<uint32_t>(queue_.Take(buffer + got, count - got));
        if (got >= count)
            break;
        if (!data_.IsOpen()) {
            closed = true;
            break;
        }
        const uint64_t now = platform::TickCount64();
        // The time-out counts from the last data received, the deadline from the caller.
        if (got > before)
            start = now;
        else if (now - start > timeout_)
            break;
        if (now >= deadlineMs)
            break;
        int error = 0;
        platform::SocketWait wait =
            data_.WaitReadable(WaitBefore(deadlineMs, WaitPastTimeout(timeout_, now - start)), &cancel_, error);
        if (wait == platform::SocketWait::Cancelled) {
            Close();
            closed = true;
            break;
        }
        if (wait == platform::SocketWait::Failed) {
            Fail("poll", error);
            closed = true;
            break;
        }
    }
    if (got > 0 && !echo) {
        if (target_ != nullptr)
            target_->OnBytesReceived(got);
        if (Logger() != nullptr)
            Logger()->Dump(zlog::IO_RX, zlog::kLevel, buffer, got);
    }
    if (got >= count)
        return ZS_OK;
    if (closed)
        return ZE_FAIL;
    Log(zlog::IO_RX, echo ? " TIMEOUT supressing echo" : " TIMEOUT");
    return ZE_TIMEOUT;
}

bool CSocket::HasPendingInput()
{
    if (!queue_.Empty())
        return true;
    if (!data_.IsOpen())
        return false;
    bool readable = false;
    int error = data_.PollReadable(readable);
    if (error != 0) {
        Fail("poll", error);
        return false;
    }
    return readable;
}

bool CSocket::PeerHungUp()
{
    if (udp_ || !data_.IsOpen())
        return false;
    bool hungUp = false;
    int error = data_.PollHangUp(hungUp);
    if (error != 0) {
        Fail("poll", error);
        return true;
    }
    if (hungUp)
        Log(zlog::SOCKET, "socket gracefully closed by the remote partner");
    return hungUp;
}

int32_t CSocket::QueryAddress(bool peer, SIOSocketAddress* address)
{
    if (address == nullptr)
        return ZE_POINTER;
    std::memset(address, 0, sizeof *address);
    std::lock_guard<std::mutex> guard(dataLock_);
    if (!data_.IsOpen())
        return ZE_FAIL;
    platform::SocketAddress found;
    int error = 0;
    if (peer && AnswersLastSender()) {
        // A UDP listener is connected to nobody: its peer is the device it answers.
        if (!senderKnown_) {
            SetLastErrorText(kNoSenderText);
            Log(zlog::SOCKET, "getpeername() refused: %s", kNoSenderText);
            return ZE_FAIL;
        }
        found = lastSender_;
    } else {
        error = peer ? data_.PeerAddress(found) : data_.LocalAddress(found);
    }
    if (error != 0) {
        const char* operation = peer ? "getpeername" : "getsockname";
        const char* name = platform::SocketErrorName(error);
        SetLastErrorText(FormatText("socket error %s(%d) calling %s()", name, error, operation));
        Log(zlog::SOCKET, "%s() returned error %s (%d)", operation, name, error);
        // Another thread may be inside a transfer on this socket: it is ended here and closed
        // by its owner, which sees the loss.
        broken_ = true;
        data_.Shutdown();
        return ZE_FAIL;
    }
    if (found.IPv4Bytes(address->ipv4)) {
        address->family = 0;
    } else if (found.IPv6Bytes(address->ipv6)) {
        address->family = 1;
    } else {
        return ZE_FAIL;
    }
    address->port = found.Port();
    return ZS_OK;
}

void CSocket::RememberSender(const platform::SocketAddress& sender)
{
    std::lock_guard<std::mutex> guard(dataLock_);
    lastSender_ = sender;
    senderKnown_ = true;
}

int CSocket::SenderOfListener(platform::SocketAddress& out)
{
    std::lock_guard<std::mutex> guard(dataLock_);
    if (!senderKnown_) {
        // A device may have sent a datagram that nobody has read yet: it is the one to
        // answer, and its datagram stays for the reader.
        platform::SocketAddress waiting;
        const int error = data_.PeekSender(waiting);
        if (error != 0)
            return error;
        lastSender_ = waiting;
        senderKnown_ = true;
    }
    out = lastSender_;
    return 0;
}

int32_t CSocket::GetLocalAddress(SIOSocketAddress* address) { return QueryAddress(false, address); }

int32_t CSocket::GetPeerAddress(SIOSocketAddress* address) { return QueryAddress(true, address); }
