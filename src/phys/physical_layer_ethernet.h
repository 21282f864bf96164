// The physical layer of a TCP or UDP connection over IPv4 or IPv6. As a client it connects to
// a main address or, when that fails, to a backup address, optionally pings the device first
// and may bind a fixed local port; in listen mode it waits for the device to connect. It also
// offers a UDP broadcast mode and echo suppression, reports its addresses through IIOSocket,
// and serves two tags that select the active address. A development hook reroutes every
// connection to a simulator named in a settings file.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "phys/physical_layer.h"
#include "phys/socket.h"
#include "phys/socket_interface.h"

class CPhysicalLayer_Ethernet : public CPhysicalLayer {
public:
    static constexpr uint32_t kMainAddress = 0;
    static constexpr uint32_t kBackupAddress = 1;

    CPhysicalLayer_Ethernet(CIOGlobals* globals, IChannelOwner* owner, const CConfigData& store);

    int32_t QueryInterface(const ZGUID& iid, void** out) override;
    int32_t ReadByte(uint8_t* byte) override;
    int32_t Read(uint8_t* buffer, uint32_t count) override;
    int32_t ReadBefore(uint8_t* buffer, uint32_t count, uint64_t deadlineMs) override;
    // No pause on the network ends a frame: the channel is silent when nothing more has been
    // received.
    uint32_t FrameSilenceMs() const override { return 0; }
    // N3 = 4, N4 = 0: the active address (0 main, 1 backup); N4 = 1 (write only) switches to
    // the other one.
    int32_t ReadTag(uint16_t n3, uint16_t n4, IORequest* request, HVALUE value) override;
    int32_t WriteTag(uint16_t n3, uint16_t n4, IORequest* request, HVALUE value) override;
    int32_t ForceDisconnect() override;
    bool Initialize() override;
    bool Connect() override;
    bool Send(DataBuffer* frame) override;
    void Poll() override {}
    bool IsConnectionLost() override;
    bool AcceptIncoming() override;
    bool HasPendingInput() override { return socket_.HasPendingInput(); }
    void Disconnect() override { socket_.Close(); }
    void Terminate() override;
    void CancelBlocking() override { socket_.Cancel(); }
    int32_t IsPassive() override { return listen_ ? 1 : 0; }
    int32_t OnReconnectPostponed() override;
    // The listening socket while no connection is open: a device that connects wakes the
    // thread, and AcceptIncoming takes the connection. While the device is connected, a watch
    // that wakes the thread when the device closes the connection, so that the slot is free
    // for it again at once. Never the data socket itself, whose unasked input nobody reads.
    int GetExtraWaitHandle() override;
    // Runs once the socket is connected (a dial step in a derived channel); a negative result
    // makes Connect close the socket and fail.
    virtual int32_t AfterConnect() { return 0; }

    uint32_t ActiveAddress() const { return active_; }
    bool IsSimulated() const { return simulated_; }

protected:
    ~CPhysicalLayer_Ethernet() override;
    CSocket& Socket() { return socket_; }

private:
    struct Endpoint {
        std::string address;
        uint16_t port = 0;
        int32_t localPort = -1; // -1: no fixed local port
    };

    class XIOSocket final : public IIOSocket {
    public:
        explicit XIOSocket(CPhysicalLayer_Ethernet& outer) : outer_(outer) {}
        int32_t QueryInterface(const ZGUID& iid, void** out) override { return outer_.QueryInterface(iid, out); }
        uint32_t AddRef() override { return outer_.AddRef(); }
        uint32_t Release() override { return outer_.Release(); }
        int32_t GetLocalAddress(SIOSocketAddress* address) override { return outer_.socket_.GetLocalAddress(address); }
        int32_t GetPeerAddress(SIOSocketAddress* address) override { return outer_.socket_.GetPeerAddress(address); }

    private:
        CPhysicalLayer_Ethernet& outer_;
    };

    Endpoint EndpointOf(uint32_t which) const { return which == kBackupAddress ? backup_ : main_; }
    // Replaces the endpoint by the simulator's when the hook is enabled.
    void CheckSimulation(Endpoint& endpoint);
    // Pings first when enabled, then connects the socket.
    int32_t ConnectTo(const Endpoint& endpoint);
    void SendSimulationPreamble();
    // Makes which the active address and forces a reconnection to it; under the layer lock.
    void SwitchTo(uint32_t which);
    int32_t SelectAddress(int32_t which);
    int32_t SwitchAddress();

    CSocket socket_;
    Endpoint main_;
    Endpoint backup_;
    bool backupEnable_ = false;
    bool pingEnable_ = false;
    uint32_t pingTimeoutMs_ = 0;
    uint32_t pingTries_ = 0;
    bool listen_ = false;
    uint16_t listenPort_ = 0;
    bool shareListenPort_ = false;
    std::string listenAddress_;
    bool udp_ = false;
    bool broadcast_ = false;
    bool ipv6_ = false;
    std::atomic<uint32_t> active_{kMainAddress};
    std::atomic<bool> forcedDisconnect_{false};
    // Guards the active address and the connect procedure.
    std::recursive_mutex layerLock_;
    // The whole configuration, for the simulator.
    HVALUE configImage_ = 0;
    std::atomic<bool> simulated_{false};
    XIOSocket socketInterface_{*this};
};
