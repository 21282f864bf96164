// Host threads that switch the active address, force disconnections and ask the socket's
// addresses while another thread keeps exchanging frames with the device.
#include <atomic>
#include <thread>

#include "phys/ethernet_layer_fixture.h"

using namespace testing_support;

namespace {

TEST_F(EthernetLayerTest, ConcurrentTagsAndAddressQueriesDuringTraffic)
{
    auto echo = [](const Bytes& r) { return r; };
    AnsweringServer main(echo), backup(echo);
    ASSERT_TRUE(main.IsListening());
    ASSERT_TRUE(backup.IsListening());
    std::vector<Setting> settings = Client(main.port());
    settings.insert(settings.end(), {{"IO.Ethernet.BackupEnable", 1u},
                                     {"IO.Ethernet.BackupIP", std::string("127.0.0.1")},
                                     {"IO.Ethernet.BackupPort", backup.port()},
                                     {"IO.TimeoutMs", 200u}});
    ASSERT_EQ(GoOnline(settings), ZS_OK);
    ASSERT_TRUE(WaitConnected());
    IIOSocket* socket = nullptr;
    ASSERT_EQ(layer_->QueryInterface(IID_IIOSocket, reinterpret_cast<void**>(&socket)), ZS_OK);

    std::atomic<bool> running{true};
    std::atomic<int> answered{0};
    std::thread traffic([&] {
        for (uint8_t i = 0; running; ++i) {
            Bytes answer;
            if (Exchange({i, 0x5A}, 2, &answer) == ZS_OK && answer == Bytes{i, 0x5A})
                ++answered;
        }
    });
    auto accepted = [&] { return main.Accepted() + backup.Accepted(); };
    std::atomic<int> reconnections{0};
    std::thread switcher([&] {
        for (int i = 0; i < 6; ++i) {
            const int before = accepted();
            WriteTag(4, 1, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            WriteTag(4, 0, i % 2);
            layer_->ForceDisconnect();
            // Each disconnection must be followed by a new connection to one of the two.
            if (WaitUntil([&] { return accepted() > before; }))
                ++reconnections;
        }
    });
    std::thread reader([&] {
        while (running) {
            SIOSocketAddress a{};
            if (socket->GetPeerAddress(&a) == ZS_OK) {
                EXPECT_TRUE(a.port == main.port() || a.port == backup.port()) << a.port;
            }
            const int32_t active = ReadTag(4, 0);
            EXPECT_TRUE(active == 0 || active == 1) << active;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    switcher.join();
    // Once the switching stops, the channel settles on one address and serves again.
    ASSERT_TRUE(WaitConnected());
    const int before = answered;
    EXPECT_TRUE(WaitUntil([&] { return answered > before + 10; }));
    running = false;
    traffic.join();
    reader.join();
    socket->Release();
    EXPECT_EQ(reconnections, 6);
    EXPECT_GE(accepted(), 7);
}

} // namespace
