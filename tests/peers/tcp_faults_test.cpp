// The driver through its exports against Modbus TCP devices that the test plays: devices that
// fail (close at once, answer an old transaction or too late, announce a wrong length, fall
// silent in the middle of an answer, send nothing but noise), the reconnection after a
// time-out, and a device that connects to the driver's listen port.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "tcp_peer_support.h"

using namespace testing_support;

namespace {

class TcpDevice : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session_.Loaded()) << dlerror(); }
    void TearDown() override { session_.Stop(); }
    void SetFaults(const TcpAnswerFaults& faults)
    {
        std::lock_guard<std::mutex> g(m_);
        faults_ = faults;
    }
    AnsweringDevice::Script Script()
    {
        return [this](const Bytes& request) {
            TcpAnswerFaults faults;
            {
                std::lock_guard<std::mutex> g(m_);
                faults = faults_;
            }
            return silent_ ? Bytes() : AnswerHoldingRead(request, faults);
        };
    }

    DriverSession session_;
    std::mutex m_;
    TcpAnswerFaults faults_;
    std::atomic<bool> silent_{false};
};

// A device that accepts and closes at once: a connection error, and the channel is lost.
TEST_F(TcpDevice, AcceptingAndClosingIsAConnectionLoss)
{
    TestSocket listener;
    ASSERT_TRUE(listener.Listen());
    ASSERT_EQ(session_.Start(TcpSettings(listener.port(), session_.LogFile())), 1);
    TestSocket connection = listener.Accept();
    ASSERT_TRUE(connection.IsOpen());
    connection.Close();
    std::string message;
    EXPECT_TRUE(session_.Read(1, 0).empty());
    EXPECT_EQ(session_.LastErrorClass(&message), 4);
    EXPECT_EQ(message, "Connection error receiving frame (HR = 0x80004005)!");
    EXPECT_TRUE(WaitUntil([&] { return session_.Logged("CONNECTION LOST!"); }));
    EXPECT_TRUE(session_.Logged("socket gracefully closed by the remote partner"));
}

struct Fault {
    const char* name;
    TcpAnswerFaults faults;
    int32_t errorClass;
    const char* message;
};

// Test names and failure messages show the case by its name.
void PrintTo(const Fault& c, std::ostream* os) { *os << c.name; }

class TcpFaultyAnswer : public TcpDevice, public ::testing::WithParamInterface<Fault> {};

// Each faulty answer fails with its own error; once the device answers well again, so does
// the driver, on the same connection.
TEST_P(TcpFaultyAnswer, FailsWithItsErrorAndRecovers)
{
    AnsweringServer device(Script());
    ASSERT_TRUE(device.IsListening());
    ASSERT_EQ(session_.Start(TcpSettings(device.port(), session_.LogFile())), 1);
    ASSERT_TRUE(session_.WaitReadable());
    SetFaults(GetParam().faults);
    EXPECT_TRUE(session_.Read(1, 3, 2).empty());
    std::string message;
    EXPECT_EQ(session_.LastErrorClass(&message), GetParam().errorClass);
    EXPECT_EQ(message, GetParam().message);
    SetFaults({});
    EXPECT_EQ(session_.Read(1, 3, 2), Holding(3, 2)) << session_.Log();
    EXPECT_EQ(device.Accepted(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TcpFaultyAnswer,
    ::testing::Values(
        // An answer to the transaction before is passed over; its own answer never comes.
        Fault{"OldTransaction", {true, 0, 0}, 1, "TIMEOUT ERROR: slave device does not respond!"},
        Fault{"LengthTooLong", {false, 2, 0}, 2, "ERROR: invalid size on Modbus TCP header(size=9/received=7)!"},
        Fault{"LengthTooShort", {false, -1, 0}, 2, "ERROR: invalid size on Modbus TCP header(size=6/received=7)!"},
        Fault{"SilentMidFrame", {false, 0, 9}, 1, "TIMEOUT ERROR: slave device does not respond!"}),
    [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

// After an exception answer or a frame of the wrong length the wait for silence takes what is
// already queued, not the time-out (3 s here): the failed read and the next one take a
// fraction of it, and the garbage behind the bad frame does not reach the next read. The
// bound is generous; the old wait alone took 3 s.
TEST_F(TcpDevice, AfterAnExceptionOrABadFrameOnlyWhatIsQueuedIsDrained)
{
    std::atomic<int> fault{0}; // 1 exception, 2 wrong length and garbage
    AnsweringServer device([&](const Bytes& request) {
        TcpAnswerFaults faults;
        faults.lengthError = fault == 2 ? 2 : 0;
        Bytes answer = AnswerHoldingRead(request, faults);
        if (fault == 1 && answer.size() > 8) {
            answer.resize(9);
            answer[5] = 3;
            answer[7] |= 0x80;
            answer[8] = 0x02;
        } else if (fault == 2) {
            answer.insert(answer.end(), {0xA1, 0xB2, 0xC3, 0xD4});
        }
        return answer;
    });
    ASSERT_TRUE(device.IsListening());
    auto settings = TcpSettings(device.port(), session_.LogFile());
    for (auto& [name, value] : settings)
        if (name == "IO.TimeoutMs")
            value = 3000u;
    ASSERT_EQ(session_.Start(settings), 1);
    ASSERT_TRUE(session_.WaitReadable());
    for (int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        fault = kind;
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(session_.Read(1, 3).empty());
        EXPECT_EQ(session_.LastErrorClass(), kind == 1 ? 7 : 2);
        fault = 0;
        EXPECT_EQ(session_.Read(1, 4), Holding(4, 1)) << session_.Log();
        EXPECT_LT(ElapsedMs(start), 1000);
    }
    EXPECT_EQ(device.Accepted(), 1);
}

// The answer to a read comes after the read has timed out, just before the next read's own
// answer: the next read passes over it and succeeds, and the read after that too.
TEST_F(TcpDevice, AnAnswerAfterItsTimeOutDoesNotFailTheNextRead)
{
    std::atomic<int> requests{0};
    AnsweringServer device([&](const Bytes& request) {
        if (++requests == 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(800)); // the time-out is 500 ms
        return AnswerHoldingRead(request);
    });
    ASSERT_TRUE(device.IsListening());
    ASSERT_EQ(session_.Start(TcpSettings(device.port(), session_.LogFile())), 1);
    ASSERT_TRUE(session_.WaitReadable(7));
    ASSERT_EQ(requests, 1);
    EXPECT_TRUE(session_.Read(1, 3).empty());
    EXPECT_EQ(session_.LastErrorClass(), 1);
    EXPECT_EQ(session_.Read(1, 4), Holding(4, 1)) << session_.Log();
    EXPECT_EQ(session_.Read(1, 5), Holding(5, 1));
    EXPECT_EQ(session_.LastErrorClass(), 0);
    EXPECT_TRUE(session_.Logged("Skipping an answer to transaction 1 (5 bytes) while waiting for transaction 2"));
    EXPECT_EQ(device.Accepted(), 1);
}

// A device that sends a byte of garbage every 50 ms and never an answer: the read fails within
// its receive limit (twice the time-out of 500 ms), not after hundreds of bytes of
// resynchronisation and draining. The bound has generous slack.
TEST_F(TcpDevice, ANoisyDeviceFailsTheReadWithinItsLimit)
{
    TestSocket listener;
    ASSERT_TRUE(listener.Listen());
    ASSERT_EQ(session_.Start(TcpSettings(listener.port(), session_.LogFile())), 1);
    TestSocket connection = listener.Accept();
    ASSERT_TRUE(connection.IsOpen());
    std::atomic<bool> noisy{true};
    std::thread noise([&] {
        for (int i = 0; noisy && i < 1200; ++i) {
            connection.Send({0x07});
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return session_.ReadLayerTag(0, 2) == 2; }));
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(session_.Read(1, 0).empty());
    EXPECT_LT(ElapsedMs(start), 2 * 500 + 1000);
    EXPECT_EQ(session_.LastErrorClass(), 2);
    noisy = false;
    noise.join();
}

// With the reconnection after a time-out, a time-out drops the connection and the next
// request goes over a new one; without it the connection stays.
TEST_F(TcpDevice, ReconnectAfterTimeout)
{
    for (int32_t reconnect : {0, 1}) {
        SCOPED_TRACE(reconnect);
        AnsweringServer device(Script());
        ASSERT_TRUE(device.IsListening());
        auto settings = TcpSettings(device.port(), session_.LogFile());
        settings.push_back({"ModiconModbus.EnableReconnectAfterTimeout", reconnect});
        ASSERT_EQ(session_.Start(settings), 1);
        ASSERT_TRUE(session_.WaitReadable());
        silent_ = true;
        EXPECT_TRUE(session_.Read(1, 0).empty());
        EXPECT_EQ(session_.LastErrorClass(), 1);
        EXPECT_EQ(session_.Logged("-> Reseting connection due to TIMEOUT..."), reconnect != 0);
        silent_ = false;
        EXPECT_TRUE(session_.WaitReadable());
        EXPECT_EQ(session_.Read(1, 9), Holding(9, 1));
        EXPECT_EQ(device.Accepted(), reconnect != 0 ? 2 : 1);
        session_.Stop();
    }
}

// In listen mode the device connects to the driver, which then reads through it.
TEST_F(TcpDevice, ADeviceThatConnectsToTheListenPort)
{
    const uint16_t port = FreePort();
    auto settings = TcpSettings(0, session_.LogFile());
    settings.push_back({"IO.Ethernet.AcceptConnection", 1});
    settings.push_back({"IO.Ethernet.ListenPort", static_cast<uint32_t>(port)});
    settings.push_back({"IO.Ethernet.ListenIP", std::string("127.0.0.1")});
    ASSERT_EQ(session_.Start(settings), 1);
    EXPECT_EQ(session_.ReadLayerTag(0, 2), 1);
    EXPECT_TRUE(session_.Read(1, 0).empty()); // nobody there yet
    TestSocket connection;
    ASSERT_TRUE(connection.Connect(port));
    AnsweringDevice device(std::move(connection), Script());
    ASSERT_TRUE(WaitUntil([&] { return session_.ReadLayerTag(0, 2) == 2; }));
    EXPECT_EQ(session_.Read(1, 0, 10), Holding(0, 10));
    EXPECT_EQ(session_.Read(1, 100), Holding(100, 1));
    EXPECT_TRUE(session_.Logged("CONNECTED AUTOMATICALLY!"));
}

} // namespace
