// The Ethernet physical layer behind a host object, against devices that the test plays on
// loopback sockets: connecting and exchanging, the failures and their texts, the main and
// backup addresses with their tags, listen mode, reads with their time-out rule, and Stop.
#include <atomic>
#include <thread>

#include "phys/ethernet_layer_fixture.h"
#include "platform/icmp_echo.h"

using namespace testing_support;

namespace {

struct Family {
    const char* name;
    bool ipv6;
    const char* address;
};

// Test names and failure messages show the case by its name.
void PrintTo(const Family& c, std::ostream* os) { *os << c.name; }

class EthernetFamilyTest : public EthernetLayerTest, public ::testing::WithParamInterface<Family> {};

// The frame goes out, the answer comes back, the counters and the addresses agree with what
// the device sees.
TEST_P(EthernetFamilyTest, ConnectsExchangesAndReportsItsAddresses)
{
    const Family& f = GetParam();
    TestSocket server;
    ASSERT_TRUE(server.Listen(f.ipv6));
    std::vector<Setting> settings = Client(server.port(), f.address);
    settings.push_back({"IO.Ethernet.UseIPv6", f.ipv6 ? 1u : 0u});
    ASSERT_EQ(GoOnline(settings), ZS_OK);
    TestSocket connection = server.Accept();
    ASSERT_TRUE(connection.IsOpen());
    ASSERT_TRUE(WaitConnected());
    const uint16_t localPort = connection.PeerPort();
    AnsweringDevice device(std::move(connection), [](const Bytes& r) {
        return r == Bytes{0x01, 0x02} ? Bytes{0xA1, 0xA2, 0xA3} : Bytes{};
    });

    Bytes answer;
    ChannelStatistics statistics;
    EXPECT_EQ(Exchange({0x01, 0x02}, 3, &answer, &statistics), ZS_OK);
    EXPECT_EQ(answer, (Bytes{0xA1, 0xA2, 0xA3}));
    EXPECT_EQ(statistics.framesSent, 1u);
    EXPECT_EQ(layer_->BytesSent(), 2u);
    EXPECT_EQ(layer_->BytesReceived(), 3u);

    const std::string place = std::string("'") + f.address + "' on port " + std::to_string(server.port());
    EXPECT_TRUE(Logged("connecting socket to " + place + "..."));
    EXPECT_TRUE(Logged("socket connected to " + place + " (local port " + std::to_string(localPort) + ")!"));

    IIOSocket* socket = nullptr;
    ASSERT_EQ(layer_->QueryInterface(IID_IIOSocket, reinterpret_cast<void**>(&socket)), ZS_OK);
    SIOSocketAddress local{}, peer{};
    EXPECT_EQ(socket->GetLocalAddress(&local), ZS_OK);
    EXPECT_EQ(socket->GetPeerAddress(&peer), ZS_OK);
    EXPECT_EQ(local.port, localPort);
    EXPECT_EQ(peer.port, server.port());
    EXPECT_EQ(peer.family, f.ipv6 ? 1u : 0u);
    if (f.ipv6) {
        const uint8_t loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        EXPECT_EQ(std::memcmp(peer.ipv6, loopback, 16), 0);
        EXPECT_EQ(std::memcmp(local.ipv4, "\0\0\0\0", 4), 0);
    } else {
        EXPECT_EQ(std::memcmp(peer.ipv4, "\x7F\x00\x00\x01", 4), 0);
    }
    EXPECT_EQ(socket->GetPeerAddress(nullptr), ZE_POINTER);
    // The interface belongs to the layer: it answers the layer's interfaces too.
    IUnknown* unknown = nullptr;
    EXPECT_EQ(socket->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), ZS_OK);
    EXPECT_EQ(unknown, static_cast<IUnknown*>(static_cast<IIOInterface*>(layer_)));
    unknown->Release();
    socket->Release();
}

INSTANTIATE_TEST_SUITE_P(Families, EthernetFamilyTest,
                         ::testing::Values(Family{"IPv4", false, "127.0.0.1"}, Family{"IPv6", true, "::1"},
                                           Family{"HostName", false, "localhost"}),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

// Without a backup address a refused connection is one event with the named error, and no
// second try.
TEST_F(EthernetLayerTest, ARefusedConnectionNamesTheErrorAndTriesNoAlternate)
{
    const uint16_t port = FreePort();
    ASSERT_EQ(GoOnline(Client(port)), ZS_OK);
    ASSERT_TRUE(WaitUntil([&] { return HasEvent("2/-1/5 Failed to connect physical layer!"); }));
    const std::string place = "'127.0.0.1' on port " + std::to_string(port);
    EXPECT_TRUE(HasEvent("2/-4/0 Error connecting to 127.0.0.1 on port " + std::to_string(port) +
                         ": socket error ECONNREFUSED(111) calling connect()"));
    EXPECT_TRUE(Logged("connect() returned error ECONNREFUSED (111)"));
    EXPECT_TRUE(Logged("failed to connect socket to " + place + "!"));
    EXPECT_FALSE(Logged("trying connection with alternate IP"));
    EXPECT_EQ(layer_->State(), kStateDisconnected);
    // A request while disconnected fails at once and touches nothing.
    ChannelStatistics statistics;
    EXPECT_EQ(Exchange({0x01}, 1, nullptr, &statistics), ZE_FAIL);
    EXPECT_EQ(statistics.failures, 1u);
}

// No address is not the local host: the connection fails.
TEST_F(EthernetLayerTest, AnEmptyAddressFails)
{
    ASSERT_EQ(GoOnline(Client(502, "")), ZS_OK);
    ASSERT_TRUE(WaitUntil([&] { return HasEvent("2/-1/5 Failed to connect physical layer!"); }));
    EXPECT_TRUE(HasEvent("2/-4/0 Error connecting to  on port 502: socket error EADDRNOTAVAIL(99) calling connect()"));
}

// The main address refuses, the backup takes the connection; the next connection starts with
// the backup.
TEST_F(EthernetLayerTest, FailsOverToTheBackupAndStaysThere)
{
    const uint16_t mainPort = FreePort();
    TestSocket backup;
    ASSERT_TRUE(backup.Listen());
    std::vector<Setting> settings = Client(mainPort);
    settings.insert(settings.end(), {{"IO.Ethernet.BackupEnable", 1u},
                                     {"IO.Ethernet.BackupIP", std::string("127.0.0.1")},
                                     {"IO.Ethernet.BackupPort", backup.port()}});
    ASSERT_EQ(GoOnline(settings), ZS_OK);
    TestSocket first = backup.Accept();
    ASSERT_TRUE(first.IsOpen());
    ASSERT_TRUE(WaitConnected());
    EXPECT_TRUE(HasEvent("2/-4/0 Error connecting to 127.0.0.1 on port " + std::to_string(mainPort) +
                         ": socket error ECONNREFUSED(111) calling connect()"));
    EXPECT_TRUE(Logged("trying connection with alternate IP"));
    EXPECT_TRUE(Logged("Main IP switched to 127.0.0.1 (port " + std::to_string(backup.port()) + ")"));
    EXPECT_EQ(ReadTag(4, 0), 1);
    EXPECT_EQ(layer_->ActiveAddress(), CPhysicalLayer_Ethernet::kBackupAddress);

    // Lost long after the attempt: reconnected at once, to the backup first.
    platform::ShiftMonotonicClock(1100);
    first.Close();
    EXPECT_EQ(Exchange({0x01}, 1), ZE_FAIL);
    TestSocket second = backup.Accept();
    EXPECT_TRUE(second.IsOpen());
    EXPECT_TRUE(WaitConnected());
    EXPECT_EQ(CountLogged("trying connection with alternate IP"), 1);
}

// When both addresses refuse, both errors are reported.
TEST_F(EthernetLayerTest, BothAddressesRefusing)
{
    const uint16_t mainPort = FreePort(), backupPort = FreePort();
    std::vector<Setting> settings = Client(mainPort);
    settings.insert(settings.end(), {{"IO.Ethernet.BackupEnable", 1u},
                                     {"IO.Ethernet.BackupIP", std::string("127.0.0.1")},
                                     {"IO.Ethernet.BackupPort", backupPort}});
    ASSERT_EQ(GoOnline(settings), ZS_OK);
    ASSERT_TRUE(WaitUntil([&] { return HasEvent("2/-1/5 Failed to connect physical layer!"); }));
    EXPECT_TRUE(HasEvent("2/-4/0 Error connecting to 127.0.0.1 on port " + std::to_string(backupPort) +
                         " (backup IP): socket error ECONNREFUSED(111) calling connect()"));
    EXPECT_EQ(layer_->ActiveAddress(), CPhysicalLayer_Ethernet::kMainAddress);
}

// A connection lost soon after it was made: the reconnection waits for the recover period,
// and the active address flips to the backup meanwhile.
TEST_F(EthernetLayerTest, AQuickLossSwitchesOverToTheBackupAfterThePeriod)
{
    TestSocket main, backup;
    ASSERT_TRUE(main.Listen());
    ASSERT_TRUE(backup.Listen());
    std::vector<Setting> settings = Client(main.port());
    settings.insert(settings.end(), {{"IO.Ethernet.BackupEnable", 1u},
                                     {"IO.Ethernet.BackupIP", std::string("127.0.0.1")},
                                     {"IO.Ethernet.BackupPort", backup.port()},
                                     {"IO.RecoverPeriodSec", 3600u}});
    ASSERT_EQ(GoOnline(settings), ZS_OK);
    TestSocket connection = main.Accept();
    ASSERT_TRUE(WaitConnected());
    connection.Close();
    EXPECT_EQ(Exchange({0x01}, 1), ZE_FAIL);
    EXPECT_TRUE(WaitLogged("Automatic switchover to backup IP ('127.0.0.1')!"));
    EXPECT_TRUE(Logged("RECONNECT POSTPONED!"));
    // The period passes.
    platform::ShiftMonotonicClock(3600 * 1000);
    EXPECT_TRUE(backup.Accept().IsOpen());
    EXPECT_TRUE(WaitConnected());
    EXPECT_EQ(layer_->ActiveAddress(), CPhysicalLayer_Ethernet::kBackupAddress);
}

// The two tags of the active address, and what they refuse.
TEST_F(EthernetLayerTest, AddressTagsWithoutABackup)
{
    TestSocket server;
    ASSERT_TRUE(server.Listen());
    ASSERT_EQ(GoOnline(Client(server.port())), ZS_OK);
    ASSERT_TRUE(server.Accept().IsOpen());
    ASSERT_TRUE(WaitConnected());
    EXPECT_EQ(WriteTag(4, 0, 1), ZE_FAIL);
    EXPECT_TRUE(Logged("Cannot select active IP (the backup IP is not enabled)"));
    EXPECT_EQ(WriteTag(4, 0, 2), ZE_FAIL);
    EXPECT_TRUE(Logged("Cannot select active IP (invalid parameter)"));
    EXPECT_EQ(WriteTag(4, 0, -1), ZE_FAIL);
    EXPECT_EQ(WriteTag(4, 1, 0), ZE_FAIL);    // no address to switch to
    EXPECT_EQ(WriteTag(4, 0, 0), ZS_OK);      // already the active one
    EXPECT_EQ(WriteTag(4, 0, 0, 2), ZE_FAIL); // only single values
    EXPECT_EQ(WriteTag(4, 0, 0, 1, 1), ZE_FAIL);
    EXPECT_EQ(WriteTag(4, 2, 0), ZE_FAIL);
    EXPECT_EQ(WriteTag(3, 0, 0), ZE_FAIL);
    EXPECT_FALSE(Logged("Forcing reconnection to apply new active IP"));
    EXPECT_EQ(ReadTag(4, 0), 0);
    EXPECT_EQ(ReadTag(4, 0, 2), -1);
    EXPECT_EQ(ReadTag(4, 1), -1);
    EXPECT_EQ(ReadTag(0, 2), static_cast<int32_t>(kStateConnected));
}

// Switching while connected drops the connection and reconnects at once (not after the
// recover period) to the other address; selecting goes back.
TEST_F(EthernetLayerTest, SwitchingTheAddressReconnectsAtOnce)
{
    TestSocket main, backup;
    ASSERT_TRUE(main.Listen());
    ASSERT_TRUE(backup.Listen());
    std::vector<Setting> settings = Client(main.port());
    settings.insert(settings.end(), {{"IO.Ethernet.BackupEnable", 1u},
                                     {"IO.Ethernet.BackupIP", std::string("127.0.0.1")},
                                     {"IO.Ethernet.BackupPort", backup.port()},
                                     {"IO.RecoverPeriodSec", 3600u}});
    ASSERT_EQ(GoOnline(settings), ZS_OK);
    TestSocket onMain = main.Accept();
    ASSERT_TRUE(WaitConnected());

    EXPECT_EQ(WriteTag(4, 1, 12345), ZS_OK);
    EXPECT_TRUE(Logged("Manual select backup IP ('127.0.0.1') as active!"));
    EXPECT_TRUE(Logged("Forcing reconnection to apply new active IP"));
    TestSocket onBackup = backup.Accept(2000);
    EXPECT_TRUE(onBackup.IsOpen());
    EXPECT_TRUE(onMain.SeesClose());
    EXPECT_TRUE(WaitConnected());
    EXPECT_EQ(ReadTag(4, 0), 1);

    EXPECT_EQ(WriteTag(4, 0, 0), ZS_OK);
    EXPECT_TRUE(Logged("Manual select main IP ('127.0.0.1') as active!"));
    EXPECT_TRUE(main.Accept(2000).IsOpen());
    EXPECT_TRUE(onBackup.SeesClose());
    EXPECT_FALSE(Logged("RECONNECT POSTPONED!"));
}

// A forced disconnection reconnects at once; without a connection there is nothing to force.
TEST_F(EthernetLayerTest, ForcedDisconnection)
{
    TestSocket server;
    ASSERT_TRUE(server.Listen());
    std::vector<Setting> settings = Client(server.port());
    settings.push_back({"IO.RecoverPeriodSec", 3600u});
    ASSERT_EQ(GoOnline(settings), ZS_OK);
    TestSocket first = server.Accept();
    ASSERT_TRUE(WaitConnected());
    EXPECT_EQ(layer_->ForceDisconnect(), ZS_OK);
    EXPECT_TRUE(Logged("Driver forced socket disconnection!"));
    EXPECT_TRUE(first.SeesClose());
    TestSocket second = server.Accept(2000);
    EXPECT_TRUE(second.IsOpen());
    EXPECT_TRUE(WaitConnected());

    server.Close();
    second.Close();
    EXPECT_EQ(Exchange({0x01}, 1), ZE_FAIL);
    ASSERT_TRUE(WaitUntil([&] { return layer_->State() == kStateDisconnected; }));
    EXPECT_EQ(layer_->ForceDisconnect(), 1);
}

// A device that closes: the read sees the end, which is a connection loss.
TEST_F(EthernetLayerTest, APeerThatClosesIsALoss)
{
    TestSocket server;
    ASSERT_TRUE(server.Listen());
    ASSERT_EQ(GoOnline(Client(server.port())), ZS_OK);
    TestSocket connection = server.Accept();
    ASSERT_TRUE(WaitConnected());
    connection.Close();
    ChannelStatistics statistics;
    EXPECT_EQ(Exchange({0x01}, 1, nullptr, &statistics), ZE_FAIL);
    EXPECT_EQ(statistics.receiveErrors, 1u);
    EXPECT_TRUE(Logged("socket gracefully closed by the remote partner"));
    EXPECT_TRUE(WaitLogged("CONNECTION LOST!"));
}

// An answer that stops half-way times out; a slow answer whose bytes keep coming does not,
// because the time-out counts from the last byte.
TEST_F(EthernetLayerTest, ReadsTimeOutFromTheLastByte)
{
    TestSocket server;
    ASSERT_TRUE(server.Listen());
    std::vector<Setting> settings = Client(server.port());
    settings.push_back({"IO.TimeoutMs", 300u});
    ASSERT_EQ(GoOnline(settings), ZS_OK);
    TestSocket connection = server.Accept();
    ASSERT_TRUE(WaitConnected());

    std::thread partial([&] {
        if (!connection.Receive(1).empty())
            connection.Send({0x10, 0x11});
    });
    Bytes answer;
    ChannelStatistics statistics;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Exchange({0x01}, 4, &answer, &statistics), ZE_FAIL);
    EXPECT_GE(ElapsedMs(start), 300);
    partial.join();
    EXPECT_EQ(statistics.receiveTimeouts, 1u);
    EXPECT_EQ(answer, (Bytes{0x10, 0x11, 0x00, 0x00})); // what did not come reads as 0
    EXPECT_TRUE(LoggedContaining("RX:  10 11 TIMEOUT"));
    EXPECT_TRUE(Connected());

    std::thread slow([&] {
        if (connection.Receive(1).empty())
            return;
        for (uint8_t b = 0x20; b < 0x24; ++b) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            connection.Send({b});
        }
    });
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(Exchange({0x02}, 4, &answer), ZS_OK);
    EXPECT_GE(ElapsedMs(start), 450);
    slow.join();
    EXPECT_EQ(answer, (Bytes{0x20, 0x21, 0x22, 0x23}));
}

// A fixed local port is bound before connecting.
TEST_F(EthernetLayerTest, AFixedLocalPort)
{
    TestSocket server;
    ASSERT_TRUE(server.Listen());
    const uint16_t local = FreePort();
    std::vector<Setting> settings = Client(server.port());
    settings.insert(settings.end(), {{"IO.Ethernet.MainLocalPortEnable", 1u}, {"IO.Ethernet.MainLocalPort", local}});
    ASSERT_EQ(GoOnline(settings), ZS_OK);
    TestSocket connection = server.Accept();
    ASSERT_TRUE(connection.IsOpen());
    EXPECT_EQ(connection.PeerPort(), local);
    EXPECT_TRUE(Logged("connecting socket to '127.0.0.1' on port " + std::to_string(server.port()) + " (local port " +
                       std::to_string(local) + ")..."));
}

// Stop ends a connection attempt that the network keeps waiting.
TEST_F(EthernetLayerTest, StopInterruptsAConnectInProgress)
{
    UnansweredPort unanswered;
    ASSERT_TRUE(unanswered.ok());
    std::vector<Setting> settings = Client(unanswered.port());
    // A connect may wait this long: only Stop ends it here.
    settings.push_back({"IO.TimeoutMs", 30000u});
    ASSERT_EQ(GoOnline(settings), ZS_OK);
    ASSERT_TRUE(WaitLogged("connecting socket to '127.0.0.1' on port " + std::to_string(unanswered.port()) + "..."));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_FALSE(Connected());
    auto start = std::chrono::steady_clock::now();
    host_->GoOffline();
    EXPECT_LT(ElapsedMs(start), 2000);
    EXPECT_TRUE(Logged("connect() returned error ECANCELED (125)"));
    EXPECT_EQ(layer_->State(), kStateOffline);
}

// A main address whose connection never completes is given up after the time-out (500 ms
// here), not after the network's own limit of tens of seconds, and the backup serves. The
// bound has generous slack: three times the time-out.
TEST_F(EthernetLayerTest, AConnectThatNeverCompletesEndsAfterTheTimeOut)
{
    UnansweredPort unanswered;
    ASSERT_TRUE(unanswered.ok());
    TestSocket backup;
    ASSERT_TRUE(backup.Listen());
    std::vector<Setting> settings = Client(unanswered.port());
    settings.insert(settings.end(), {{"IO.Ethernet.BackupEnable", 1u},
                                     {"IO.Ethernet.BackupIP", std::string("127.0.0.1")},
                                     {"IO.Ethernet.BackupPort", backup.port()}});
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(GoOnline(settings), ZS_OK);
    TestSocket connection = backup.Accept(10000);
    ASSERT_TRUE(connection.IsOpen());
    ASSERT_TRUE(WaitConnected());
    EXPECT_LT(ElapsedMs(start), 3 * 500);
    EXPECT_TRUE(HasEvent("2/-4/0 Error connecting to 127.0.0.1 on port " + std::to_string(unanswered.port()) +
                         ": socket error ETIMEDOUT(110) calling connect()"));
    EXPECT_TRUE(Logged("Main IP switched to 127.0.0.1 (port " + std::to_string(backup.port()) + ")"));
}

// Echo suppression reads back every byte sent before the answer; a line without echo fails.
TEST_F(EthernetLayerTest, EchoSuppression)
{
    TestSocket server;
    ASSERT_TRUE(server.Listen());
    std::vector<Setting> settings = Client(server.port());
    settings.insert(settings.end(), {{"IO.Ethernet.SupressEcho", 1u}, {"IO.TimeoutMs", 200u}});
    ASSERT_EQ(GoOnline(settings), ZS_OK);
    TestSocket connection = server.Accept();
    ASSERT_TRUE(WaitConnected());
    std::atomic<bool> echo{true};
    AnsweringDevice device(std::move(connection), [&](const Bytes& r) {
        Bytes answer = echo ? r : Bytes{};
        answer.insert(answer.end(), {0x55, 0x66});
        return answer;
    });
    Bytes answer;
    EXPECT_EQ(Exchange({0x01, 0x02, 0x03}, 2, &answer), ZS_OK);
    EXPECT_EQ(answer, (Bytes{0x55, 0x66}));
    // Echo bytes are neither counted nor answers.
    EXPECT_EQ(layer_->BytesReceived(), 2u);

    echo = false;
    ChannelStatistics statistics;
    EXPECT_EQ(Exchange({0x01, 0x02}, 2, &answer, &statistics), ZE_FAIL);
    EXPECT_EQ(statistics.failures, 1u);
    EXPECT_TRUE(Logged("RX: ERROR receiving echo for byte 1 of 2 (received '55' instead of '01')"));
}

// With ping enabled and no time-out, no attempt gets as far as the socket.
TEST_F(EthernetLayerTest, PingWithoutTimeOutSkipsEveryAttempt)
{
    TestSocket server;
    ASSERT_TRUE(server.Listen());
    std::vector<Setting> settings = Client(server.port());
    settings.insert(settings.end(), {{"IO.Ethernet.PingEnable", 1u}, {"IO.Ethernet.PingTimeoutMs", 0u}});
    ASSERT_EQ(GoOnline(settings), ZS_OK);
    ASSERT_TRUE(WaitUntil([&] { return HasEvent("2/-1/5 Failed to connect physical layer!"); }));
    EXPECT_TRUE(Logged("PING: invalid arguments"));
    EXPECT_TRUE(HasEvent("2/-4/0 Error connecting to 127.0.0.1 on port " + std::to_string(server.port()) + ": "));
    EXPECT_FALSE(server.Accept(300).IsOpen());
    EXPECT_FALSE(Logged("connecting socket to '127.0.0.1' on port " + std::to_string(server.port()) + "..."));
}

// Ping of the loopback address: answered where this process may send ICMP echo; where it
// may not, the attempt is skipped with the line that says so.
TEST_F(EthernetLayerTest, PingBeforeConnecting)
{
    platform::IcmpEcho probe;
    const int openError = probe.Open();
    probe.Close();
    TestSocket server;
    ASSERT_TRUE(server.Listen());
    std::vector<Setting> settings = Client(server.port());
    settings.insert(
        settings.end(),
        {{"IO.Ethernet.PingEnable", 1u}, {"IO.Ethernet.PingTimeoutMs", 500u}, {"IO.Ethernet.PingTries", 1u}});
    ASSERT_EQ(GoOnline(settings), ZS_OK);
    if (openError == 0) {
        EXPECT_TRUE(server.Accept().IsOpen());
        EXPECT_TRUE(WaitConnected());
        bool succeeded = false;
        for (const std::string& m : log_.Messages())
            succeeded = succeeded || m.rfind("PING '127.0.0.1' (IP 127.0.0.1) SUCCEEDED (", 0) == 0;
        EXPECT_TRUE(succeeded);
    } else {
        ASSERT_TRUE(platform::IcmpEcho::IsNotPermitted(openError)) << openError;
        ASSERT_TRUE(WaitUntil([&] { return HasEvent("2/-1/5 Failed to connect physical layer!"); }));
        EXPECT_TRUE(Logged("PING: error, ICMP not available!"));
        EXPECT_FALSE(server.Accept(300).IsOpen());
    }
}

} // namespace
