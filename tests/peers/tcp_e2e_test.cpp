// The driver as a host loads it, reading and writing real Modbus slaves on loopback over the
// Ethernet channel: pymodbus and libmodbus over TCP on IPv4 and IPv6, pymodbus over UDP, and
// RTU and ASCII framing over TCP.
#include "tcp_peer_support.h"

using namespace testing_support;

namespace {

enum class Slave { Pymodbus, Libmodbus };

struct Peer {
    const char* name;
    Slave slave;
    bool udp;
    bool ipv6;
    int mode; // 0 RTU or 1 ASCII framing over the connection, 2 Modbus TCP
};

const char* PymodbusFramer(int mode) { return mode == 0 ? "rtu" : mode == 1 ? "ascii" : "socket"; }

// Test names and failure messages show the case by its name.
void PrintTo(const Peer& c, std::ostream* os) { *os << c.name; }

class TcpEndToEnd : public ::testing::TestWithParam<Peer> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(session_.Loaded()) << dlerror();
        const Peer& p = GetParam();
        port_ = FreePort(p.udp, p.ipv6);
        const std::string port = std::to_string(port_);
        std::vector<std::string> args;
        if (p.slave == Slave::Pymodbus)
            args = {"/usr/bin/python3",
                    PEERS_DIR "/pymodbus_slave.py",
                    "--framer",
                    PymodbusFramer(p.mode),
                    p.udp ? "--udp" : "--tcp",
                    port,
                    "--host",
                    p.ipv6 ? "::1" : "127.0.0.1"};
        else
            args = {LIBMODBUS_SLAVE, p.ipv6 ? "tcp6" : "tcp", port};
        ASSERT_TRUE(peer_.Start(args)) << p.name;
        if (!p.udp) {
            ASSERT_TRUE(WaitForListener(port_, p.ipv6));
        }
        auto settings = TcpSettings(port_, session_.LogFile(), p.ipv6 ? "::1" : "127.0.0.1");
        settings.push_back({"ModiconModbus.ModbusMode", p.mode});
        settings.push_back({"IO.Ethernet.UseIPv6", p.ipv6 ? 1 : 0});
        settings.push_back({"IO.Ethernet.Transport", std::string(p.udp ? "UDP" : "TCP")});
        ASSERT_EQ(session_.Start(settings), 1);
        // A datagram sent before the slave is bound is lost: read until it answers.
        ASSERT_TRUE(session_.WaitReadable()) << session_.Log();
    }
    void TearDown() override
    {
        session_.Stop();
        peer_.Stop();
    }

    DriverSession session_;
    ChildProcess peer_;
    uint16_t port_ = 0;
};

TEST_P(TcpEndToEnd, ReadsRegistersCoilsAndInputs)
{
    EXPECT_EQ(session_.Read(1, 0), Holding(0, 1));
    EXPECT_EQ(session_.Read(1, 5, 4), Holding(5, 4));
    EXPECT_EQ(session_.Read(8, 3, 2), Holding(3, 2, 2000));
    EXPECT_EQ(session_.Read(6, 0, 5), (std::vector<double>{1, 0, 1, 0, 1}));
    EXPECT_EQ(session_.Read(7, 1, 3), (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(session_.Read(2, 10), (std::vector<double>{1010.0 * 65536 + 1011}));
    EXPECT_TRUE(session_.Logged("Tag(1.1.0.0).ReadValue = (")) << session_.Log();
    // Serial framing over the connection works, and is warned about.
    EXPECT_EQ(session_.Logged("Warning: Ethernet layer being used without ModbusTCP protocol!"), GetParam().mode != 2);
}

TEST_P(TcpEndToEnd, WritesAndReadsBack)
{
    EXPECT_EQ(session_.Write(9, 100, {4321}), 1);
    EXPECT_EQ(session_.Read(1, 100), (std::vector<double>{4321}));
    EXPECT_EQ(session_.Write(1, 200, {1, 2, 3}), 1);
    EXPECT_EQ(session_.Read(1, 200, 3), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(session_.Write(5, 230, {3.5}), 1);
    EXPECT_EQ(session_.Read(5, 230), (std::vector<double>{3.5}));
    EXPECT_EQ(session_.Write(10, 1, {1}), 1);
    EXPECT_EQ(session_.Read(6, 0, 3), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(session_.Write(10, 1, {0}), 1);
    EXPECT_EQ(session_.Read(6, 0, 3), (std::vector<double>{1, 0, 1}));
    EXPECT_EQ(session_.Write(6, 20, {0, 0, 1, 1, 0, 1, 1, 1, 0, 1}), 1);
    EXPECT_EQ(session_.Read(6, 20, 10), (std::vector<double>{0, 0, 1, 1, 0, 1, 1, 1, 0, 1}));
}

// Requests beyond one PDU are split: 300 registers and 2001 coils.
TEST_P(TcpEndToEnd, LargeRequestsAreSplit)
{
    EXPECT_EQ(session_.Read(1, 0, 300), Holding(0, 300));
    std::vector<double> coils(2001);
    for (size_t i = 0; i < coils.size(); ++i)
        coils[i] = i % 3 == 0 ? 1 : 0;
    EXPECT_EQ(session_.Write(6, 0, coils), 1) << session_.Log();
    EXPECT_EQ(session_.Read(6, 1970, 31), std::vector<double>(coils.begin() + 1970, coils.end()));
}

// A refused address comes back as an exception, and the connection goes on.
TEST_P(TcpEndToEnd, ExceptionsAreReportedAndTheConnectionStays)
{
    EXPECT_TRUE(session_.Read(1, 5000).empty());
    std::string message;
    EXPECT_EQ(session_.LastErrorClass(&message), 7);
    EXPECT_EQ(message, "MODBUS exception response - type 2(ILLEGAL DATA ADDRESS)!");
    EXPECT_EQ(session_.Read(1, 7), Holding(7, 1));
    // The channel's own state tag: connected.
    EXPECT_EQ(session_.ReadLayerTag(0, 2), 2);
}

// The exception status (function 7) and file records: pymodbus serves them, libmodbus leaves
// function 7 unanswered. pymodbus answers a file record read (20) without a record, which the
// driver refuses, and the connection is good for the next request.
TEST_P(TcpEndToEnd, ExceptionStatusAndFileRecords)
{
    if (GetParam().slave != Slave::Pymodbus) {
        EXPECT_TRUE(session_.Read(18, 0).empty());
        EXPECT_EQ(session_.LastErrorClass(), 1);
        EXPECT_TRUE(session_.Logged("00 00 00 02 01 07")) << session_.Log();
        EXPECT_EQ(session_.Read(1, 0), Holding(0, 1));
        return;
    }
    // pymodbus reports a status byte of 0.
    EXPECT_EQ(session_.Read(18, 0), (std::vector<double>{0})) << session_.Log();
    const int mode = GetParam().mode;
    EXPECT_TRUE(session_.Logged(mode == 2   ? "00 00 00 02 01 07"
                                : mode == 1 ? "TX: :0107F8[0D][0A]"
                                            : "TX:  01 07 41 E2"))
        << session_.Log();
    // Write file record: pymodbus answers with the request, which the driver checks.
    EXPECT_EQ(session_.Write(19, 2, {0x1234, 0x5678}, 1, 4), 1) << session_.Log();
    EXPECT_TRUE(session_.Read(20, 3, 2).empty());
    EXPECT_NE(session_.LastErrorClass(), 0);
    EXPECT_EQ(session_.Read(1, 0), Holding(0, 1));
}

INSTANTIATE_TEST_SUITE_P(Peers, TcpEndToEnd,
                         ::testing::Values(Peer{"PymodbusTcp", Slave::Pymodbus, false, false, 2},
                                           Peer{"PymodbusTcp6", Slave::Pymodbus, false, true, 2},
                                           Peer{"PymodbusUdp", Slave::Pymodbus, true, false, 2},
                                           Peer{"PymodbusRtuOverTcp", Slave::Pymodbus, false, false, 0},
                                           Peer{"PymodbusAsciiOverTcp", Slave::Pymodbus, false, false, 1},
                                           Peer{"LibmodbusTcp", Slave::Libmodbus, false, false, 2},
                                           Peer{"LibmodbusTcp6", Slave::Libmodbus, false, true, 2}),
                         [](const ::testing::TestParamInfo<Peer>& info) { return std::string(info.param.name); });

} // namespace
