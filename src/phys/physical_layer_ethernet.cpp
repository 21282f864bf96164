/*
 * Implements the TCP/UDP channel on top of CSocket. The constructor reads every endpoint and mode
 * from the store, and Initialize opens the socket and, in listen mode, binds the listener. The
 * base layer's connection thread then drives Connect, IsConnectionLost, AcceptIncoming and
 * OnReconnectPostponed. Connect tries the active endpoint and, when a backup is enabled, falls
 * back to the other one, which then becomes active. The active address is shared between the
 * connection thread and the tag writers under layerLock_. A tag write that changes it sets
 * forcedDisconnect_ and wakes the thread, whose next IsConnectionLost closes the socket and
 * forgets the last attempt so the reconnect is not postponed.
 */
#include "phys/physical_layer_ethernet.h"

#include <vector>

#include "config/config_data.h"
#include "config/number_parameter.h"
#include "core/data_buffer.h"
#include "core/names.h"
#include "log/log_categories.h"
#include "phys/channel_owner.h"
#include "phys/ping.h"
#include "platform/simulation_settings.h"
#include "zolan/status.h"

namespace {

constexpr uint8_t kConfigurationPreamble[6] = {'S', 'Y', 'M', 'X', 'X', ':'};
constexpr uint8_t kFramePreamble[6] = {'S', 'Y', 'M', 'T', 'X', ':'};

// Writes the low byte first: 0x00000102 becomes 02 01 00 00.
void AppendLittleEndian32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

std::string Text(const CConfigData& store, const char* name)
{
    std::string value;
    store.GetText(name, "", value);
    return value;
}

// Gives -1, which Endpoint takes as no fixed local port, unless the enable flag is set; otherwise
// the configured port number.
int32_t LocalPort(const CConfigData& store, const char* enable, const char* port)
{
    return store.GetFlag(enable, 0) != 0 ? static_cast<int32_t>(PortNumber(store, port)) : -1;
}

// Any value other than kBackupAddress is logged as main.
const char* AddressName(uint32_t which) { return which == CPhysicalLayer_Ethernet::kBackupAddress ? "backup" : "main"; }

} // namespace

CPhysicalLayer_Ethernet::CPhysicalLayer_Ethernet(CIOGlobals* globals, IChannelOwner* owner, const CConfigData& store)
    : CPhysicalLayer(globals, owner, store), socket_(globals, this)
{
    main_.address = Text(store, "IO.Ethernet.MainIP");
    main_.port = PortNumber(store, "IO.Ethernet.MainPort");
    main_.localPort = LocalPort(store, "IO.Ethernet.MainLocalPortEnable", "IO.Ethernet.MainLocalPort");
    backupEnable_ = store.GetFlag("IO.Ethernet.BackupEnable", 0) != 0;
    backup_.address = Text(store, "IO.Ethernet.BackupIP");
    backup_.port = PortNumber(store, "IO.Ethernet.BackupPort");
    backup_.localPort = LocalPort(store, "IO.Ethernet.BackupLocalPortEnable", "IO.Ethernet.BackupLocalPort");
    pingEnable_ = store.GetFlag("IO.Ethernet.PingEnable", 0) != 0;
    pingTimeoutMs_ = store.GetNumber("IO.Ethernet.PingTimeoutMs", 0);
    pingTries_ = store.GetNumber("IO.Ethernet.PingTries", 0);
    listen_ = store.GetFlag("IO.Ethernet.AcceptConnection", 0) != 0;
    listenPort_ = PortNumber(store, "IO.Ethernet.ListenPort");
    shareListenPort_ = store.GetFlag("IO.Ethernet.ShareListenPort", 0) != 0;
    listenAddress_ = Text(store, "IO.Ethernet.ListenIP");
    socket_.SetSuppressEcho(store.GetFlag("IO.Ethernet.SupressEcho", 0) != 0);
    std::string transport;
    store.GetText("IO.Ethernet.Transport", "TCP", transport);
    // The transport defaults to TCP; only a case-insensitive match of "UDP" selects UDP.
    udp_ = EqualNoCase(transport, "UDP");
    broadcast_ = store.GetFlag("IO.Ethernet.UDP.BroadcastMode", 0) != 0;
    ipv6_ = store.GetFlag("IO.Ethernet.UseIPv6", 0) != 0;
    // The whole store is flattened into a value used only for the simulator preamble; when
    // hvCreate fails the image stays 0 and the preamble then carries an empty image.
    configImage_ = hvCreate();
    if (configImage_ != 0)
        store.SaveToSettings(configImage_);
}

CPhysicalLayer_Ethernet::~CPhysicalLayer_Ethernet()
{
    // The connection thread uses the socket: it must have ended before the socket goes.
    Stop();
    socket_.Close();
    socket_.CloseListen();
    if (configImage_ != 0)
        hvRelease(configImage_);
}

// Hands out the nested XIOSocket, whose AddRef and Release forward to this layer, so the reference
// taken here holds the whole layer; every other interface is left to the base.
int32_t CPhysicalLayer_Ethernet::QueryInterface(const ZGUID& iid, void** out)
{
    if (out != nullptr && iid == IID_IIOSocket) {
        *out = static_cast<IIOSocket*>(&socketInterface_);
        AddRef();
        return ZS_OK;
    }
    return CPhysicalLayer::QueryInterface(iid, out);
}

// Runs on the connection thread before any Connect; a false result here is what makes Start report
// 0.
bool CPhysicalLayer_Ethernet::Initialize()
{
    if (Z_FAILED(socket_.Init(Timeout(), udp_, broadcast_, ipv6_)))
        return false;
    // Sharing the listen port is asked for only with TCP, never with UDP.
    if (listen_ && Z_FAILED(socket_.Listen(listenAddress_.c_str(), listenPort_, shareListenPort_ && !udp_)))
        return false;
    return true;
}

void CPhysicalLayer_Ethernet::Terminate()
{
    socket_.Close();
    socket_.CloseListen();
}

// Resets simulated_ on every call and rereads the settings for each endpoint, so turning the hook
// off between attempts stops the preambles. Only the fields the settings carry are replaced: with
// only a port given, the configured address is kept.
void CPhysicalLayer_Ethernet::CheckSimulation(Endpoint& endpoint)
{
    simulated_ = false;
    const platform::SimulationSettings settings = platform::ReadSimulationSettings();
    if (!settings.ignored.empty())
        Log(zlog::SOCKET, "%s", settings.ignored.c_str());
    if (!settings.enabled)
        return;
    const Endpoint configured = endpoint;
    if (settings.hasPort)
        endpoint.port = static_cast<uint16_t>(settings.port);
    if (settings.hasAddress)
        endpoint.address = settings.address;
    Log(zlog::SOCKET, "Simulation ENABLED (%s:%u routed to %s:%u)", configured.address.c_str(), configured.port,
        endpoint.address.c_str(), endpoint.port);
    simulated_ = true;
}

int32_t CPhysicalLayer_Ethernet::ConnectTo(const Endpoint& endpoint)
{
    // A skipped attempt must not report the reason of an earlier one.
    socket_.ClearLastErrorText();
    // A failed ping skips the socket connect, and its status becomes the attempt's result; the
    // pinger is given the socket's cancel event.
    if (pingEnable_) {
        CPinger pinger(Globals(), socket_.CancelEvent());
        int32_t status = pinger.Ping(endpoint.address, pingTimeoutMs_, pingTries_);
        if (Z_FAILED(status))
            return status;
    }
    return socket_.Connect(endpoint.address.c_str(), endpoint.port, endpoint.localPort);
}

// Example: active_ is main, the main connect fails and a backup is enabled. The error is reported,
// the backup is tried, and on success active_ becomes backup, so the next Connect starts there.
// Without a backup, the first failure ends the attempt.
bool CPhysicalLayer_Ethernet::Connect()
{
    // Held for the whole attempt, so SelectAddress, SwitchAddress and OnReconnectPostponed cannot
    // change active_ midway.
    std::lock_guard<std::recursive_mutex> guard(layerLock_);
    const uint32_t which = active_;
    Endpoint endpoint = EndpointOf(which);
    CheckSimulation(endpoint);
    // Cleared before connecting, so a forced disconnect still pending from the old connection does
    // not drop the new one.
    forcedDisconnect_ = false;
    if (Z_FAILED(ConnectTo(endpoint))) {
        if (Owner() != nullptr)
            Owner()->ReportEvent(zevent::kError, zevent::kSourceEthernet, 0, "Error connecting to %s on port %u: %s",
                                 endpoint.address.c_str(), endpoint.port, socket_.LastErrorText().c_str());
        if (!backupEnable_)
            return false;
        Log(zlog::SOCKET, "trying connection with alternate IP");
        const uint32_t other = which == kMainAddress ? kBackupAddress : kMainAddress;
        Endpoint alternate = EndpointOf(other);
        CheckSimulation(alternate);
        if (Z_FAILED(ConnectTo(alternate))) {
            if (Owner() != nullptr)
                Owner()->ReportEvent(zevent::kError, zevent::kSourceEthernet, 0,
                                     "Error connecting to %s on port %u (backup IP): %s", alternate.address.c_str(),
                                     alternate.port, socket_.LastErrorText().c_str());
            return false;
        }
        Log(zlog::SOCKET, "Main IP switched to %s (port %u)", alternate.address.c_str(), alternate.port);
        active_ = other;
    }
    // AfterConnect runs on whichever endpoint connected; a negative result closes the socket, so a
    // failed attempt leaves nothing open.
    if (AfterConnect() < 0) {
        Disconnect();
        return false;
    }
    // The simulator receives the configuration before any frame.
    if (simulated_)
        SendSimulationPreamble();
    return true;
}

// The message is the six-byte configuration preamble, then the image length as four little-endian
// bytes, then the image; a 100-byte image gives 110 bytes.
void CPhysicalLayer_Ethernet::SendSimulationPreamble()
{
    std::vector<uint8_t> image(configImage_ != 0 ? hvGetFlatSize(configImage_) : 0);
    // An image that cannot be written goes out as an empty one.
    if (!image.empty() && !hvWriteFlat(configImage_, image.data(), static_cast<uint32_t>(image.size())))
        image.clear();
    std::vector<uint8_t> message(kConfigurationPreamble, kConfigurationPreamble + sizeof kConfigurationPreamble);
    AppendLittleEndian32(message, static_cast<uint32_t>(image.size()));
    message.insert(message.end(), image.begin(), image.end());
    socket_.Send(message.data(), static_cast<uint32_t>(message.size()), true);
}

// Under simulation each frame is preceded by the frame preamble and its length, sent as a separate
// write; a failed preamble send fails the frame before any data goes out. OnAfterSend is reported
// only when the data send succeeds.
bool CPhysicalLayer_Ethernet::Send(DataBuffer* frame)
{
    if (frame == nullptr)
        return false;
    if (Owner() != nullptr)
        Owner()->OnBeforeSend(frame);
    const uint32_t length = static_cast<uint32_t>(frame->Length());
    if (simulated_) {
        std::vector<uint8_t> preamble(kFramePreamble, kFramePreamble + sizeof kFramePreamble);
        AppendLittleEndian32(preamble, length);
        if (Z_FAILED(socket_.Send(preamble.data(), static_cast<uint32_t>(preamble.size()), true)))
            return false;
    }
    const bool sent = Z_SUCCEEDED(socket_.Send(frame->Data(), length, false));
    if (sent && Owner() != nullptr)
        Owner()->OnAfterSend(frame);
    return sent;
}

int32_t CPhysicalLayer_Ethernet::ReadByte(uint8_t* byte)
{
    if (byte == nullptr)
        return ZE_POINTER;
    // On failure the byte is set to 0, so the caller never reads a leftover value.
    int32_t status = socket_.Read(byte, 1, false);
    if (Z_FAILED(status))
        *byte = 0;
    return status;
}

int32_t CPhysicalLayer_Ethernet::Read(uint8_t* buffer, uint32_t count)
{
    if (buffer == nullptr)
        return ZE_POINTER;
    // A zero count is refused here rather than passed to the socket.
    if (count == 0)
        return ZE_FAIL;
    return socket_.Read(buffer, count, false);
}

int32_t CPhysicalLayer_Ethernet::ReadBefore(uint8_t* buffer, uint32_t count, uint64_t deadlineMs)
{
    if (buffer == nullptr)
        return ZE_POINTER;
    if (count == 0)
        return ZE_FAIL;
    // The socket bounds the read by the deadline itself.
    return socket_.Read(buffer, count, false, deadlineMs);
}

bool CPhysicalLayer_Ethernet::IsConnectionLost()
{
    // A forced disconnect counts as a loss exactly once: the flag is cleared after the socket is
    // closed, so the following reconnect is not reported lost again.
    if (forcedDisconnect_) {
        Disconnect();
        forcedDisconnect_ = false;
        // Reconnect at once, not after the recover period.
        ForgetLastAttempt();
        return true;
    }
    if (!socket_.IsOpen() || socket_.IsBroken())
        return true;
    // A device that connected to the listen port and left frees its slot now, not at the
    // next request.
    return listen_ && socket_.PeerHungUp();
}

// Only in listen mode; a client layer never accepts.
bool CPhysicalLayer_Ethernet::AcceptIncoming() { return listen_ && Z_SUCCEEDED(socket_.Accept()); }

int CPhysicalLayer_Ethernet::GetExtraWaitHandle()
{
    if (!socket_.IsOpen())
        return socket_.ListenDescriptor();
    return listen_ ? socket_.HangUpDescriptor() : -1;
}

// Called when the base postpones a reconnection. With a backup, it flips active_ so the next
// Connect goes to the other endpoint, and returns 1; without one, it changes nothing and returns
// 0.
int32_t CPhysicalLayer_Ethernet::OnReconnectPostponed()
{
    if (!backupEnable_)
        return 0;
    std::lock_guard<std::recursive_mutex> guard(layerLock_);
    const uint32_t now = active_ == kMainAddress ? kBackupAddress : kMainAddress;
    active_ = now;
    Log(zlog::SOCKET, "Automatic switchover to %s IP ('%s')!", AddressName(now), EndpointOf(now).address.c_str());
    return 1;
}

// Returns 1 without acting when no socket is open or a forced disconnect is already pending, so
// repeated calls wake the thread once; the socket itself is closed on the connection thread in
// IsConnectionLost.
int32_t CPhysicalLayer_Ethernet::ForceDisconnect()
{
    if (!socket_.IsOpen() || forcedDisconnect_)
        return 1;
    Log(zlog::SOCKET, "Driver forced socket disconnection!");
    forcedDisconnect_ = true;
    WakeConnectionThread();
    return ZS_OK;
}

void CPhysicalLayer_Ethernet::SwitchTo(uint32_t which)
{
    active_ = which;
    Log(zlog::SOCKET, "Manual select %s IP ('%s') as active!", AddressName(which), EndpointOf(which).address.c_str());
    // A reconnection is forced only while a socket is open; otherwise the next attempt simply uses
    // the new address.
    if (socket_.IsOpen()) {
        Log(zlog::SOCKET, "Forcing reconnection to apply new active IP");
        forcedDisconnect_ = true;
        WakeConnectionThread();
    }
}

int32_t CPhysicalLayer_Ethernet::SelectAddress(int32_t which)
{
    std::lock_guard<std::recursive_mutex> guard(layerLock_);
    // The backup case is checked first, so asking for the backup with none enabled gets its own
    // log line; any value other than 0 or 1 fails. Selecting the address already active does
    // nothing and succeeds.
    if (which == static_cast<int32_t>(kBackupAddress) && !backupEnable_) {
        Log(zlog::SOCKET, "Cannot select active IP (the backup IP is not enabled)");
        return ZE_FAIL;
    }
    if (which != static_cast<int32_t>(kMainAddress) && which != static_cast<int32_t>(kBackupAddress)) {
        Log(zlog::SOCKET, "Cannot select active IP (invalid parameter)");
        return ZE_FAIL;
    }
    if (static_cast<uint32_t>(which) != active_)
        SwitchTo(static_cast<uint32_t>(which));
    return ZS_OK;
}

// Toggles between 0 and 1, forcing a reconnection while a socket is open; fails when no backup is
// enabled.
int32_t CPhysicalLayer_Ethernet::SwitchAddress()
{
    std::lock_guard<std::recursive_mutex> guard(layerLock_);
    if (!backupEnable_)
        return ZE_FAIL;
    SwitchTo(active_ == kMainAddress ? kBackupAddress : kMainAddress);
    return ZS_OK;
}

namespace {

// The tags of this layer address one value: a request for one element, the first.
bool IsSingleValueRequest(const IORequest* request)
{
    return request != nullptr && request->count == 1 && request->element == 0;
}

} // namespace

int32_t CPhysicalLayer_Ethernet::ReadTag(uint16_t n3, uint16_t n4, IORequest* request, HVALUE value)
{
    // Only group N3 = 4 is handled here; other groups go to the base. The value read is the active
    // index, 0 or 1.
    if (n3 != 4)
        return CPhysicalLayer::ReadTag(n3, n4, request, value);
    if (n4 != 0 || !IsSingleValueRequest(request))
        return ZE_FAIL;
    return hvSetI32(value, static_cast<int32_t>(active_.load())) ? ZS_OK : ZE_FAIL;
}

int32_t CPhysicalLayer_Ethernet::WriteTag(uint16_t n3, uint16_t n4, IORequest* request, HVALUE value)
{
    // Unlike ReadTag, writes to other N3 groups are not passed to the base.
    if (n3 != 4 || !IsSingleValueRequest(request))
        return ZE_FAIL;
    if (n4 == 0) {
        int32_t which = 0;
        if (!hvGetI32(value, &which))
            return ZE_FAIL;
        return SelectAddress(which);
    }
    // N4 = 1 toggles whatever value is written.
    if (n4 == 1)
        return SwitchAddress();
    return ZE_FAIL;
}
