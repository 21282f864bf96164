// mbsim's map language and options: what statements put into the slaves' data, and the
// reasons given for what does not parse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mbsim/map_parser.h"
#include "mbsim/options.h"
#include "mbsim/simulation.h"

using namespace mbsim;

namespace {

// EXPECT rather than ASSERT lets Build return a device even after a failure. The default slave
// list is {1}.
Device Build(const std::string& text, std::vector<uint16_t> slaves = {1})
{
    MapParser parser;
    std::vector<MapStatement> statements;
    std::string error;
    EXPECT_TRUE(parser.ParseText(text, "map", statements, error)) << error;
    Device device;
    EXPECT_TRUE(parser.Apply(statements, slaves, device, error)) << error;
    return device;
}

TEST(MbsimMap, StatementsFillTheTables)
{
    // '#' starts a comment anywhere on a line and ';' separates statements on one line. -1 is
    // stored as 0xFFFF, and 0b101 gives 5.
    Device d = Build("# a comment line\n"
                     "hr:1:100=0x1234,5,-1   # values to consecutive addresses\n"
                     "co:1:0-9=1,0 ; di:1:5=1\n"
                     "ir:2:0-3=7\n"
                     "mr:2:10=0b101\n"
                     "file:1:4:0-2=9,8\n"
                     "status:1=0x55\n"
                     "meter-status:2=5\n");
    SlaveData* one = d.Find(1);
    SlaveData* two = d.Find(2);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    const Cells& hr = one->table(Table::HoldingRegisters);
    // Covers(start, count) is true only when every address from start to start + count - 1 is
    // mapped. Here registers 100-102 are mapped.
    EXPECT_TRUE(hr.Covers(100, 3));
    EXPECT_FALSE(hr.Covers(100, 4));
    EXPECT_FALSE(hr.Covers(99, 1));
    EXPECT_EQ(hr.Get(100), 0x1234);
    EXPECT_EQ(hr.Get(101), 5);
    EXPECT_EQ(hr.Get(102), 0xFFFF);
    const Cells& co = one->table(Table::Coils);
    EXPECT_TRUE(co.Covers(0, 10));
    EXPECT_EQ(co.Get(0), 1);
    EXPECT_EQ(co.Get(1), 0);
    EXPECT_EQ(co.Get(8), 1); // the list repeats over the range
    EXPECT_TRUE(one->table(Table::DiscreteInputs).Covers(5, 1));
    EXPECT_TRUE(two->table(Table::InputRegisters).Covers(0, 4));
    EXPECT_EQ(two->table(Table::InputRegisters).Get(3), 7);
    EXPECT_EQ(two->table(Table::MeterRegisters).Get(10), 5);
    ASSERT_NE(one->file(4), nullptr);
    EXPECT_TRUE(one->file(4)->Covers(0, 3));
    // "file:1:4:0-2=9,8" fills records 0-2 of file 4 with 9,8,9, so record 2 is 9.
    EXPECT_EQ(one->file(4)->Get(2), 9);
    EXPECT_EQ(one->file(5), nullptr);
    EXPECT_EQ(one->exceptionStatus, 0x55);
    EXPECT_EQ(two->meterStatus, 5);
}

TEST(MbsimMap, StarMeansEveryServedSlave)
{
    // Served: the --slave list and every slave that a statement names, wherever it stands.
    Options o;
    std::string error;
    // Slave 300 is accepted because of --cms. Slave 7 comes only from a statement and is served
    // too, even though it is named after the '*' statement.
    ASSERT_TRUE(
        ParseOptions({"--pty", "--cms", "--slave", "1,300", "--set", "hr:*:0=42", "--set", "hr:7:1=1"}, o, error));
    Simulation simulation;
    ASSERT_TRUE(BuildSimulation(o, simulation, error)) << error;
    // Addresses are expected in ascending order.
    EXPECT_EQ(simulation.device.Addresses(), (std::vector<uint16_t>{1, 7, 300}));
    for (uint16_t slave : {1, 7, 300})
        EXPECT_EQ(simulation.device.Find(slave)->table(Table::HoldingRegisters).Get(0), 42) << slave;
    // hr:7:1 reaches slave 7 only.
    EXPECT_FALSE(simulation.device.Find(1)->table(Table::HoldingRegisters).Covers(1, 1));
}

TEST(MbsimMap, ErrorsNameTheLineAndTheReason)
{
    struct Case {
        const char* text;
        const char* reason;
    };
    const Case cases[] = {
        {"hx:1:0=1", "unknown table 'hx'"},
        {"hr:1:0", "has no '=VALUE'"},
        {"hr:0:0=1", "slave address '0'"},
        {"hr:1:70000=1", "address '70000'"},
        {"hr:1:5-4=1", "address '5-4'"},
        {"hr:1:0=65536", "value '65536'"},
        {"hr:1:0=-32769", "value '-32769'"},
        {"co:1:0=2", "value '2' is not 0 to 1"},
        {"hr:1:0-1=1,2,3", "3 values for 2 addresses"},
        {"hr:1:65535=1,2", "past address 65535"},
        {"hr:1=1", "hr:SLAVE:ADDRESS"},
        {"file:1:0=1", "file:SLAVE:FILE:RECORD"},
        {"status:1=256", "value '256'"},
        {"status:1=1,2", "takes one value"},
        {"hr:1:0=1,,2", "value ''"},
        {"table:gesoe:1:100", "unknown special table 'gesoe'"},
    };
    MapParser parser;
    for (const Case& c : cases) {
        std::vector<MapStatement> statements;
        std::string error;
        EXPECT_FALSE(parser.ParseText(std::string("hr:1:0=1\n") + c.text, "m.map", statements, error)) << c.text;
        // rfind from position 0 tests that the error starts with that prefix.
        EXPECT_EQ(error.rfind("m.map:2: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
    }
}

TEST(MbsimMap, SpecialTablesGoToTheirRegisteredBuilder)
{
    SpecialTableRegistry registry;
    std::string seen;
    // The builder receives the slave, the address and everything after the address as args. Its
    // error reaches the caller of Apply.
    registry.Add("counter", [&](SlaveData& slave, uint16_t address, std::string_view args, std::string& error) {
        if (args.empty()) {
            error = "needs a size";
            return false;
        }
        seen = std::string(args);
        slave.table(Table::HoldingRegisters).Set(address, 0);
        return true;
    });
    MapParser parser(registry);
    std::vector<MapStatement> statements;
    std::string error;
    // Parsing does not call the builder, so its missing-argument error only appears from Apply
    // below.
    ASSERT_TRUE(parser.ParseText("table:counter:3:200:size=4:x", "m", statements, error)) << error;
    Device device;
    // An empty slave list still creates slave 3, which the statement names.
    ASSERT_TRUE(parser.Apply(statements, {}, device, error)) << error;
    EXPECT_EQ(seen, "size=4:x");
    ASSERT_NE(device.Find(3), nullptr);
    EXPECT_TRUE(device.Find(3)->table(Table::HoldingRegisters).Covers(200, 1));

    statements.clear();
    ASSERT_TRUE(parser.ParseText("table:counter:3:200", "m", statements, error));
    EXPECT_FALSE(parser.Apply(statements, {}, device, error));
    EXPECT_NE(error.find("needs a size"), std::string::npos) << error;
}

TEST(MbsimOptions, TransportsFramingsAndDefaults)
{
    Options o;
    std::string error;
    ASSERT_TRUE(ParseOptions({"--pty", "--slave", "1,3-4", "--set", "hr:1:0=1", "-v"}, o, error)) << error;
    EXPECT_EQ(o.transport, TransportKind::Pty);
    EXPECT_EQ(EffectiveFraming(o), FramingKind::Rtu);
    EXPECT_EQ(o.slaves, (std::vector<uint16_t>{1, 3, 4}));
    // A pseudo-terminal gives a 10 ms gap here.
    EXPECT_EQ(EffectiveGapMs(o), 10u); // 3.5 characters at 19200 baud are 2 ms

    Options slow;
    ASSERT_TRUE(ParseOptions({"--serial", "/dev/ttyS0", "--baud=1200", "--parity", "e"}, slow, error)) << error;
    // Parity given as 'e' is stored as 'E'.
    EXPECT_EQ(slow.serial.parity, 'E');
    // 3.5 characters of 11 bits are 38.5 bits; at 1200 baud that is 32.08 ms, and the result is
    // 33.
    EXPECT_EQ(EffectiveGapMs(slow), 33u); // 3.5 x 11 bits at 1200 baud

    Options tcp;
    ASSERT_TRUE(ParseOptions({"--tcp", "0", "--bind", "[::1]", "--framing", "rtu"}, tcp, error)) << error;
    // Brackets around an IPv6 bind address are stripped.
    EXPECT_EQ(tcp.bindAddress, "::1");
    // --framing rtu overrides the MBAP default that the TCP connect case below shows.
    EXPECT_EQ(EffectiveFraming(tcp), FramingKind::Rtu);

    Options connect;
    ASSERT_TRUE(ParseOptions({"--connect", "[::1]:5020"}, connect, error)) << error;
    EXPECT_EQ(connect.connectHost, "::1");
    EXPECT_EQ(connect.connectPort, 5020);
    EXPECT_EQ(EffectiveFraming(connect), FramingKind::Mbap);
}

TEST(MbsimOptions, UsageErrors)
{
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {{}, "say where to serve"},
        {{"--tcp", "1", "--udp", "2"}, "only one of"},
        {{"--tcp"}, "needs a value"},
        {{"--tcp", "70000"}, "port number"},
        {{"--pty", "--baud", "12345"}, "baud rate"},
        {{"--pty", "--framing", "x"}, "rtu, ascii or mbap"},
        {{"--pty", "--slave", "0"}, "slave addresses"},
        {{"--pty", "--bind", "::1"}, "--bind needs"},
        {{"--tcp", "0", "--pty-link", "/tmp/x"}, "--pty-link needs --pty"},
        {{"--connect", "localhost"}, "HOST:PORT"},
        {{"--pty", "--duration", "0"}, "seconds"},
        {{"--pty", "--what"}, "unknown option --what"},
        {{"--pty", "stray"}, "unexpected argument"},
        {{"--pty=1"}, "takes no value"},
    };
    // Each argument list must fail to parse, with the listed reason in its error.
    for (const Case& c : cases) {
        Options o;
        std::string error;
        EXPECT_FALSE(ParseOptions(c.args, o, error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(MbsimOptions, SimulationChecksSlavesAndFaultsAgainstTheFraming)
{
    struct Case {
        std::vector<std::string> args;
        // An empty reason means the case must build without error.
        const char* reason; // empty: builds
    };
    const std::vector<Case> cases = {
        {{"--pty", "--slave", "300"}, "needs --cms"},
        {{"--pty", "--set", "hr:300:0=1"}, "needs --cms"},
        {{"--pty", "--cms", "--slave", "300"}, ""},
        {{"--tcp", "0", "--fault", "corrupt-crc"}, "no checksum"},
        {{"--pty", "--fault", "wrong-tid"}, "only MBAP"},
        {{"--tcp", "0", "--fault", "wrong-tid@fc=3"}, ""},
        {{"--pty", "--map", "/nonexistent/map"}, "cannot read map file"},
    };
    for (const Case& c : cases) {
        Options o;
        std::string error;
        // Every case parses; only BuildSimulation checks slaves against --cms and faults against
        // the framing.
        ASSERT_TRUE(ParseOptions(c.args, o, error)) << error;
        Simulation simulation;
        bool built = BuildSimulation(o, simulation, error);
        EXPECT_EQ(built, std::string(c.reason).empty()) << error;
        if (!built) {
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
    }
    // Without --slave and without a named slave, slave 1 is served.
    Options o;
    std::string error;
    ASSERT_TRUE(ParseOptions({"--pty"}, o, error));
    Simulation simulation;
    ASSERT_TRUE(BuildSimulation(o, simulation, error));
    EXPECT_EQ(simulation.device.Addresses(), std::vector<uint16_t>{1});
}

} // namespace
