// The Ethernet layer waiting for the device (listen mode), over UDP (client, listener and
// broadcast mode), and routed to a simulator by the settings file.
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include "phys/ethernet_layer_fixture.h"

using namespace testing_support;

namespace {

std::vector<Setting> Listener(uint16_t port, const char* address = nullptr)
{
    std::vector<Setting> s = {{"IO.Ethernet.AcceptConnection", 1u}, {"IO.Ethernet.ListenPort", port}};
    if (address != nullptr)
        s.push_back({"IO.Ethernet.ListenIP", std::string(address)});
    return s;
}

// The device connects to the driver, is served, leaves, and is accepted again.
TEST_F(EthernetLayerTest, ListenModeAcceptsTheDeviceAgainAfterItLeaves)
{
    const uint16_t port = FreePort();
    ASSERT_EQ(GoOnline(Listener(port, "127.0.0.1")), ZS_OK);
    const std::string place = "port " + std::to_string(port) + " on interface 127.0.0.1";
    EXPECT_TRUE(Logged("creating socket to listen on " + place + "..."));
    EXPECT_TRUE(Logged("listening on " + place + "!"));
    EXPECT_FALSE(Logged("CONNECTING..."));
    EXPECT_EQ(layer_->State(), kStateDisconnected);

    // The thread is now in its wait, which lasts a second unless something wakes it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        TestSocket device;
        ASSERT_TRUE(device.Connect(port));
        // The listening socket wakes the thread: no wait for its next regular pass.
        auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(WaitConnected());
        if (round == 0) {
            EXPECT_LT(ElapsedMs(start), 500);
        }
        uint16_t devicePort = 0;
        {
            sockaddr_in a{};
            socklen_t size = sizeof a;
            getsockname(device.fd(), reinterpret_cast<sockaddr*>(&a), &size);
            devicePort = ntohs(a.sin_port);
        }
        EXPECT_TRUE(Logged("accepted socket connection from 127.0.0.1:" + std::to_string(devicePort) + "!"));
        EXPECT_TRUE(HasEvent("0/-1/11 Physical layer connected automatically!"));
        AnsweringDevice answering(std::move(device), [](const Bytes& r) { return Bytes{r[0], 0x42}; });
        Bytes answer;
        EXPECT_EQ(Exchange({0x07}, 2, &answer), ZS_OK);
        EXPECT_EQ(answer, (Bytes{0x07, 0x42}));
        answering.Hangup();
        EXPECT_EQ(Exchange({0x08}, 2), ZE_FAIL);
        ASSERT_TRUE(WaitUntil([&] { return layer_->State() == kStateDisconnected; }));
    }
    // A listener never connects by itself, nor reconnects.
    EXPECT_FALSE(Logged("RECONNECTING..."));
    Reset();
    EXPECT_TRUE(Logged("listen socket closed"));
}

// Listening on every interface says so. A device that connects and then leaves while no request
// runs frees its place at once: the connection thread sees the close in its wait, and the
// device is accepted again without any request in between.
TEST_F(EthernetLayerTest, ListenModeSeesTheDeviceLeaveWhileIdle)
{
    const uint16_t port = FreePort();
    ASSERT_EQ(GoOnline(Listener(port)), ZS_OK);
    EXPECT_TRUE(Logged("listening on port " + std::to_string(port) + " on all interfaces!"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        TestSocket device;
        ASSERT_TRUE(device.Connect(port));
        ASSERT_TRUE(WaitConnected());
        device.Close();
        ASSERT_TRUE(WaitUntil([&] { return layer_->State() == kStateDisconnected; }, 3000));
        EXPECT_TRUE(Logged("socket gracefully closed by the remote partner"));
        EXPECT_TRUE(HasEvent("2/-1/7 Physical layer connection lost!"));
    }
    // Unasked data does not count as a close, nor does it keep the thread awake.
    TestSocket device;
    ASSERT_TRUE(device.Connect(port));
    ASSERT_TRUE(WaitConnected());
    ASSERT_TRUE(device.Send({0x01, 0x02, 0x03}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(Connected());
    AnsweringDevice answering(std::move(device), [](const Bytes& r) { return Bytes{r[0], 0x42}; });
    Bytes answer;
    // The bytes that came unasked are read first, as before.
    EXPECT_EQ(Exchange({0x07}, 5, &answer), ZS_OK);
    EXPECT_EQ(answer, (Bytes{0x01, 0x02, 0x03, 0x07, 0x42}));
}

// A shared listen port can be bound by more than one listener; an unshared one cannot.
TEST_F(EthernetLayerTest, SharingTheListenPort)
{
    const uint16_t port = FreePort();
    for (uint32_t share : {1u, 0u}) {
        SCOPED_TRACE(share);
        std::vector<Setting> settings = Listener(port);
        settings.push_back({"IO.Ethernet.ShareListenPort", share});
        TestSocket other;
        ASSERT_TRUE(other.ListenSharedOnAllInterfaces(port));
        Reset();
        if (share != 0) {
            EXPECT_EQ(GoOnline(settings), ZS_OK);
            EXPECT_TRUE(Logged("Port is being shared"));
        } else {
            EXPECT_EQ(GoOnline(settings), ZE_FAIL);
            EXPECT_TRUE(Logged("bind() returned error EADDRINUSE (98)"));
            EXPECT_TRUE(
                Logged("failed to create listen socket on port " + std::to_string(port) + " on all interfaces!"));
            EXPECT_TRUE(Logged("INITIALIZATION FAILED!"));
        }
    }
}

// A UDP listener counts as connected at once and answers the device that sent to it last. A
// request before any device has sent fails, and the socket stays open for the device to come.
TEST_F(EthernetLayerTest, AUdpListenerAnswersTheDeviceThatSentToIt)
{
    const uint16_t port = FreePort(true);
    std::vector<Setting> settings = Listener(port);
    settings.push_back({"IO.Ethernet.Transport", std::string("udp")});
    ASSERT_EQ(GoOnline(settings), ZS_OK);
    ASSERT_TRUE(WaitConnected());
    EXPECT_TRUE(Logged("Listening on UDP socket on port " + std::to_string(port) + " on all interfaces!"));
    EXPECT_TRUE(Logged("accepted UPD socket connection (by default)!"));
    IIOSocket* socket = nullptr;
    ASSERT_EQ(layer_->QueryInterface(IID_IIOSocket, reinterpret_cast<void**>(&socket)), ZS_OK);
    SIOSocketAddress peer{};

    ChannelStatistics statistics;
    EXPECT_EQ(Exchange({0x01}, 1, nullptr, &statistics), ZE_FAIL);
    EXPECT_EQ(statistics.failures, 1u);
    EXPECT_TRUE(Logged("send() refused: no device has sent a datagram to this port yet"));
    EXPECT_EQ(socket->GetPeerAddress(&peer), ZE_FAIL);
    // The thread has had time to notice a lost connection, if there were one.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(Connected());
    EXPECT_FALSE(Logged("socket closed"));
    EXPECT_EQ(CountLogged("accepted UPD socket connection (by default)!"), 1);

    // Answers go out from the listening port to the device that sent last; a datagram that
    // came first is read first.
    auto answerFrom = [&](TestSocket& device, uint8_t function) {
        return std::thread([&device, function, port] {
            uint16_t from = 0;
            Bytes request = device.ReceiveFrom(from);
            if (from == port && request == Bytes{function})
                device.SendTo({function, 0x42}, port);
        });
    };
    TestSocket device;
    ASSERT_TRUE(device.BindUdp());
    ASSERT_TRUE(device.SendTo({0x31, 0x32}, port));
    ASSERT_TRUE(WaitUntil([&] { return layer_->HasPendingInput(); }));
    std::thread answering = answerFrom(device, 0x07);
    Bytes answer;
    EXPECT_EQ(Exchange({0x07}, 4, &answer), ZS_OK);
    answering.join();
    EXPECT_EQ(answer, (Bytes{0x31, 0x32, 0x07, 0x42}));
    ASSERT_EQ(socket->GetPeerAddress(&peer), ZS_OK);
    EXPECT_EQ(peer.family, 0u);
    EXPECT_EQ(std::memcmp(peer.ipv4, "\x7F\x00\x00\x01", 4), 0);
    EXPECT_EQ(peer.port, device.port());

    // The device comes back from another port: once its datagram is read, it is answered there.
    TestSocket moved;
    ASSERT_TRUE(moved.BindUdp());
    ASSERT_TRUE(moved.SendTo({0x33}, port));
    host_->answerLength = 1;
    DataBuffer unasked;
    ASSERT_EQ(layer_->Execute(nullptr, &unasked, nullptr), ZS_OK);
    EXPECT_EQ(Bytes(unasked.Data(), unasked.Data() + unasked.Length()), Bytes{0x33});
    answering = answerFrom(moved, 0x08);
    EXPECT_EQ(Exchange({0x08}, 2, &answer), ZS_OK);
    answering.join();
    EXPECT_EQ(answer, (Bytes{0x08, 0x42}));
    ASSERT_EQ(socket->GetPeerAddress(&peer), ZS_OK);
    EXPECT_EQ(peer.port, moved.port());
    EXPECT_TRUE(Connected());
    EXPECT_FALSE(Logged("socket closed"));
    socket->Release();
}

// A UDP client exchanges datagrams with the device.
TEST_F(EthernetLayerTest, UdpExchange)
{
    for (bool ipv6 : {false, true}) {
        SCOPED_TRACE(ipv6);
        Reset();
        TestSocket device;
        ASSERT_TRUE(device.BindUdp(ipv6));
        std::vector<Setting> settings = Client(device.port(), ipv6 ? "::1" : "127.0.0.1");
        settings.insert(settings.end(),
                        {{"IO.Ethernet.Transport", std::string("UDP")}, {"IO.Ethernet.UseIPv6", ipv6 ? 1u : 0u}});
        ASSERT_EQ(GoOnline(settings), ZS_OK);
        ASSERT_TRUE(WaitConnected());
        std::thread answering([&] {
            uint16_t from = 0;
            Bytes request = device.ReceiveFrom(from);
            if (request == Bytes{0x01, 0x03})
                device.SendTo({0x01, 0x03, 0x00}, from, ipv6);
        });
        Bytes answer;
        EXPECT_EQ(Exchange({0x01, 0x03}, 3, &answer), ZS_OK);
        answering.join();
        EXPECT_EQ(answer, (Bytes{0x01, 0x03, 0x00}));
    }
}

// In broadcast mode every datagram is queued behind the address of its sender.
TEST_F(EthernetLayerTest, BroadcastModeQueuesTheSender)
{
    TestSocket device;
    ASSERT_TRUE(device.BindUdp());
    const uint16_t local = FreePort(true);
    std::vector<Setting> settings = Client(device.port());
    settings.insert(settings.end(), {{"IO.Ethernet.Transport", std::string("UDP")},
                                     {"IO.Ethernet.UDP.BroadcastMode", 1u},
                                     {"IO.Ethernet.MainLocalPortEnable", 1u},
                                     {"IO.Ethernet.MainLocalPort", local}});
    ASSERT_EQ(GoOnline(settings), ZS_OK);
    ASSERT_TRUE(WaitConnected());
    EXPECT_TRUE(Logged("Broadcast enabled for UDP socket"));
    std::thread answering([&] {
        uint16_t from = 0;
        Bytes request = device.ReceiveFrom(from);
        if (from == local && request == Bytes{0x05})
            device.SendTo({0x06, 0x07}, from);
    });
    Bytes answer;
    const uint32_t record = 4 + sizeof(sockaddr_in);
    EXPECT_EQ(Exchange({0x05}, record + 2, &answer), ZS_OK);
    answering.join();
    ASSERT_EQ(answer.size(), record + 2);
    EXPECT_EQ(answer[0], sizeof(sockaddr_in));
    EXPECT_EQ(answer[1] | answer[2] | answer[3], 0);
    sockaddr_in sender{};
    std::memcpy(&sender, answer.data() + 4, sizeof sender);
    EXPECT_EQ(sender.sin_family, AF_INET);
    EXPECT_EQ(ntohs(sender.sin_port), device.port());
    EXPECT_EQ(ntohl(sender.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_EQ(answer[record], 0x06);
    EXPECT_EQ(answer[record + 1], 0x07);
}

// The settings file reroutes the connection to the simulator, which receives the whole
// configuration first and every frame behind its own header.
TEST_F(EthernetLayerTest, SimulationRoutesToTheSimulator)
{
    TestSocket simulator;
    ASSERT_TRUE(simulator.Listen());
    {
        std::ofstream conf(dir_.File("simulation.conf"));
        conf << "# routed for the test\nEnableTCPSimulation=1\nSimulatorPort=" << simulator.port()
             << "\nSimulatorIP = 127.0.0.1\n";
    }
    ASSERT_EQ(::chmod(dir_.File("simulation.conf").c_str(), 0644), 0); // whatever the umask
    ASSERT_EQ(GoOnline(Client(502, "192.0.2.10")), ZS_OK);
    TestSocket connection = simulator.Accept();
    ASSERT_TRUE(connection.IsOpen());
    ASSERT_TRUE(WaitConnected());
    EXPECT_TRUE(
        Logged("Simulation ENABLED (192.0.2.10:502 routed to 127.0.0.1:" + std::to_string(simulator.port()) + ")"));
    EXPECT_TRUE(layer_->IsSimulated());

    Bytes head = connection.Receive(10);
    ASSERT_EQ(head.size(), 10u);
    EXPECT_EQ(Bytes(head.begin(), head.begin() + 6), (Bytes{'S', 'Y', 'M', 'X', 'X', ':'}));
    const uint32_t size = head[6] | head[7] << 8 | head[8] << 16 | static_cast<uint32_t>(head[9]) << 24;
    Bytes image = connection.Receive(size);
    ASSERT_EQ(image.size(), size);
    HVALUE copy = hvReadFlat(image.data(), size);
    ASSERT_NE(copy, 0u);
    CConfigData store(log_.globals());
    ASSERT_EQ(store.LoadFromSettings(copy), 1);
    hvRelease(copy);
    std::string text;
    store.GetText("IO.Ethernet.MainIP", "", text);
    EXPECT_EQ(text, "192.0.2.10");

    std::thread answering([&] {
        if (connection.Receive(13) == Bytes{'S', 'Y', 'M', 'T', 'X', ':', 3, 0, 0, 0, 0x01, 0x02, 0x03})
            connection.Send({0x09});
    });
    Bytes answer;
    EXPECT_EQ(Exchange({0x01, 0x02, 0x03}, 1, &answer), ZS_OK);
    answering.join();
    EXPECT_EQ(answer, Bytes{0x09});
    // The simulator's headers are not traffic.
    EXPECT_EQ(layer_->BytesSent(), 3u);
}

// A settings file that other users may write is not honoured: the connection goes where the
// configuration says, and the log tells why.
TEST_F(EthernetLayerTest, ASimulationFileThatOthersMayWriteIsIgnored)
{
    TestSocket simulator, device;
    ASSERT_TRUE(simulator.Listen());
    ASSERT_TRUE(device.Listen());
    const std::string path = dir_.File("simulation.conf");
    {
        std::ofstream conf(path);
        conf << "EnableTCPSimulation=1\nSimulatorPort=" << simulator.port() << "\nSimulatorIP=127.0.0.1\n";
    }
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(GoOnline(Client(device.port())), ZS_OK);
    TestSocket connection = device.Accept();
    ASSERT_TRUE(connection.IsOpen());
    ASSERT_TRUE(WaitConnected());
    EXPECT_FALSE(layer_->IsSimulated());
    EXPECT_TRUE(Logged("Simulation settings '" + path + "' ignored: the file can be written by other users"));
    EXPECT_FALSE(LoggedContaining("Simulation ENABLED"));
}

} // namespace
