// Main and backup addresses with two libmodbus slaves on loopback: the driver fails over when
// the main slave goes away and keeps reading, and the switch tag moves it back.
#include "tcp_peer_support.h"

using namespace testing_support;

namespace {

class TcpFailover : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session_.Loaded()) << dlerror(); }
    void TearDown() override { session_.Stop(); }
    bool StartSlave(ChildProcess& slave, uint16_t port)
    {
        return slave.Start({LIBMODBUS_SLAVE, "tcp", std::to_string(port)}) && WaitForListener(port);
    }

    DriverSession session_;
};

TEST_F(TcpFailover, FailsOverToTheBackupAndSwitchesBack)
{
    const uint16_t mainPort = FreePort(), backupPort = FreePort();
    ChildProcess main, backup;
    ASSERT_TRUE(StartSlave(main, mainPort));
    ASSERT_TRUE(StartSlave(backup, backupPort));
    auto settings = TcpSettings(mainPort, session_.LogFile());
    settings.push_back({"IO.Ethernet.BackupEnable", 1});
    settings.push_back({"IO.Ethernet.BackupIP", std::string("127.0.0.1")});
    settings.push_back({"IO.Ethernet.BackupPort", static_cast<uint32_t>(backupPort)});
    ASSERT_EQ(session_.Start(settings), 1);
    ASSERT_EQ(session_.Read(1, 0), Holding(0, 1));
    EXPECT_EQ(session_.ReadLayerTag(4, 0), 0);

    // The main slave goes away: after a failed read or two the backup serves.
    main.Stop();
    EXPECT_TRUE(session_.WaitReadable()) << session_.Log();
    EXPECT_EQ(session_.ReadLayerTag(4, 0), 1);
    EXPECT_TRUE(session_.Logged("Main IP switched to 127.0.0.1 (port " + std::to_string(backupPort) + ")") ||
                session_.Logged("Automatic switchover to backup IP ('127.0.0.1')!"))
        << session_.Log();
    // What is written now lands in the backup slave only.
    ASSERT_EQ(session_.Write(9, 100, {4321}), 1);
    EXPECT_EQ(session_.Read(1, 100), (std::vector<double>{4321}));

    // The main slave is back; the switch tag moves the connection to it at once.
    ASSERT_TRUE(StartSlave(main, mainPort));
    EXPECT_EQ(session_.WriteLayerTag(4, 1, 0), 1);
    EXPECT_TRUE(session_.Logged("Manual select main IP ('127.0.0.1') as active!"));
    EXPECT_EQ(session_.ReadLayerTag(4, 0), 0);
    EXPECT_TRUE(WaitUntil([&] { return session_.Read(1, 100) == Holding(100, 1); })) << session_.Log();

    // Selecting an address that is not there is refused.
    EXPECT_EQ(session_.WriteLayerTag(4, 0, 2), -1);
    EXPECT_TRUE(session_.Logged("Cannot select active IP (invalid parameter)"));
}

// A main address whose connections never complete (the network drops them): the first read is
// served by the backup once the connect to the main address has given up after the time-out
// of 500 ms, not after the network's own limit of tens of seconds. Generous slack: three
// times the time-out.
TEST_F(TcpFailover, AMainAddressThatNeverAnswersIsGivenUpAfterTheTimeOut)
{
    UnansweredPort unanswered;
    ASSERT_TRUE(unanswered.ok());
    const uint16_t backupPort = FreePort();
    ChildProcess backup;
    ASSERT_TRUE(StartSlave(backup, backupPort));
    auto settings = TcpSettings(unanswered.port(), session_.LogFile());
    settings.push_back({"IO.Ethernet.BackupEnable", 1});
    settings.push_back({"IO.Ethernet.BackupIP", std::string("127.0.0.1")});
    settings.push_back({"IO.Ethernet.BackupPort", static_cast<uint32_t>(backupPort)});
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(session_.Start(settings), 1);
    ASSERT_TRUE(session_.WaitReadable(0, 20000));
    EXPECT_LT(ElapsedMs(start), 3 * 500);
    EXPECT_EQ(session_.ReadLayerTag(4, 0), 1);
    EXPECT_TRUE(session_.Logged("connect() returned error ETIMEDOUT (110)")) << session_.Log();
}

} // namespace
