// A TCP or UDP socket as the Ethernet channel uses it: connecting to an address (with an
// optional fixed local port), listening for a device that connects (or, over UDP, answering
// the device that sent last), UDP broadcast, sending with bounded retries, reads with the
// channel's time-out rule through a receive queue, echo suppression, and the failure
// procedure that names the error, keeps its text and closes the data socket. A connect gives
// up after the time-out.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/io_api.h"
#include "phys/socket_interface.h"
#include "phys/socket_receive_queue.h"
#include "platform/event.h"
#include "platform/socket.h"

struct SPhysicalLayerSpy;

class CSocket : public CIOApi {
public:
    // Received bytes are taken from the kernel at most this many at a time. A datagram is
    // always received into this whole room, whatever the reader still wants.
    static constexpr uint32_t kReceiveChunk = 16768;
    // The pause between two tries of a send that would block.
    static constexpr uint32_t kSendRetryMs = 100;

    CSocket(CIOGlobals* globals, SPhysicalLayerSpy* target);
    virtual ~CSocket();
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    // Keeps the time-out and the transport; broadcast counts only with UDP. 0.
    int32_t Init(uint32_t timeoutMs, bool udp, bool broadcast, bool ipv6);
    void SetTimeout(uint32_t timeoutMs) { timeout_ = timeoutMs; }
    uint32_t Timeout() const { return timeout_; }
    void SetSuppressEcho(bool on) { suppressEcho_ = on; }

    // Connects the data socket to the address (a literal or a host name); localPort -1 for
    // none. 0, E_FAIL or E_POINTER, the reason in LastErrorText. A connect that has not
    // completed within the time-out fails (ETIMEDOUT), and Cancel ends it at once.
    int32_t Connect(const char* address, uint16_t port, int32_t localPort);
    // Listens on the address (empty: every interface): TCP with a listening socket, UDP with
    // a data socket that is ready at once. A UDP listener sends to the sender of the last
    // datagram it received (or, before it received any, of the first one waiting); while no
    // device has sent anything, a send fails and the socket stays open.
    int32_t Listen(const char* address, uint16_t port, bool share);
    // Takes a connection that waits on the listening socket (TCP), or readies the bound
    // datagram socket (UDP). E_FAIL, silently, when nobody is waiting.
    int32_t Accept();
    // Sends every byte; raw bytes are neither counted, logged nor checked for an echo.
    int32_t Send(const uint8_t* data, uint32_t count, bool raw);
    // Reads count bytes: 0, TimeoutStatus (the bytes that came are in the buffer, counted),
    // E_FAIL when the socket is or gets closed, E_POINTER. The time-out counts from the last
    // data received; a read also ends as timed out at deadlineMs on the monotonic clock
    // (TickCount64), whatever keeps arriving.
    int32_t Read(uint8_t* buffer, uint32_t count, bool echo, uint64_t deadlineMs = kNoDeadline);
    static constexpr uint64_t kNoDeadline = UINT64_MAX;
    bool HasPendingInput();
    // Whether the peer of the TCP data socket has closed it or the connection failed; the
    // close is logged. Data that waits is neither taken nor looked at.
    bool PeerHungUp();
    // A descriptor that becomes readable when the peer of a TCP connection taken by Accept
    // closes it (not when data arrives), or -1 while there is none.
    int HangUpDescriptor() const { return data_.IsOpen() && hangUpWatched_ ? hangUp_.Descriptor() : -1; }
    // Closes the data socket (log "socket closed").
    void Close();
    // Closes the listening socket (log "listen socket closed").
    void CloseListen();
    // Ends every wait of the socket at once and for good (the channel is stopping).
    void Cancel() { cancel_.Set(); }
    platform::Event* CancelEvent() { return &cancel_; }

    bool IsOpen() const { return data_.IsOpen(); }
    // Set when the data socket failed on another thread; the owner then closes it.
    bool IsBroken() const { return broken_; }
    bool IsUdp() const { return udp_; }
    bool IsBroadcast() const { return broadcast_; }
    // The listening socket's descriptor, or -1.
    int ListenDescriptor() const { return listen_.Descriptor(); }

    // The addresses of the data socket; may be called from any thread. The peer of a UDP
    // listener is the device it sends to (E_FAIL while there is none, the socket stays).
    int32_t GetLocalAddress(SIOSocketAddress* address);
    int32_t GetPeerAddress(SIOSocketAddress* address);

    std::string LastErrorText() const;
    void ClearLastErrorText() { SetLastErrorText(std::string()); }

    // "a.b.c.d:port", "[v6]:port", or the family and bytes of anything else.
    static std::string PeerText(const platform::SocketAddress& address);

private:
    int32_t Resolve(const char* text, uint16_t port, platform::SocketAddress& out);
    int32_t CreateAndBind(const char* localAddress, uint16_t localPort, bool share, bool listening);
    int32_t PrepareConnected();
    // The failure procedure: names the error, keeps the text, logs, closes the data socket.
    int32_t Fail(const char* operation, int error);
    void SetLastErrorText(const std::string& text);
    void ReceiveIntoQueue(uint32_t wanted);
    int32_t QueryAddress(bool peer, SIOSocketAddress* address);
    // A UDP listener: it has no connected peer and answers whoever sent to it.
    bool AnswersLastSender() const { return udp_ && listening_ && !broadcast_; }
    void RememberSender(const platform::SocketAddress& sender);
    // The device a UDP listener sends to: 0, EWOULDBLOCK while no device has sent anything,
    // or the error of looking at a waiting datagram.
    int SenderOfListener(platform::SocketAddress& out);

    platform::Socket data_;
    platform::Socket listen_;
    platform::HangUpWatch hangUp_;
    // The data socket is in the hang-up watch (a connection taken by Accept).
    std::atomic<bool> hangUpWatched_{false};
    platform::Event cancel_{true, false};
    std::atomic<uint32_t> timeout_{2000};
    SocketReceiveQueue queue_;
    std::unique_ptr<uint8_t[]> chunk_;
    mutable std::mutex textLock_;
    std::string lastErrorText_;
    // Guards the data socket against being closed while another thread asks its addresses,
    // and the sender a UDP listener answers.
    std::mutex dataLock_;
    std::atomic<bool> broken_{false};
    SPhysicalLayerSpy* target_;
    bool udp_ = false;
    bool ipv6_ = false;
    bool broadcast_ = false;
    platform::SocketAddress broadcastDestination_;
    bool suppressEcho_ = false;
    // Where a UDP listener is bound, to bind it again after a failure closed it.
    std::string listenAddress_;
    uint16_t listenPort_ = 0;
    bool listening_ = false;
    platform::SocketAddress lastSender_;
    bool senderKnown_ = false;
};
