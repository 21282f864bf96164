// mbsim run as a process and talked to as a master would: every function over Modbus TCP,
// RTU and ASCII on its pseudo-terminal, UDP, IPv6, RTU over TCP, connect mode, each kind of
// fault, and how it stops.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "tools/mbsim_process.h"

using namespace mbsim_test;
using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::ElapsedMs;
using testing_support::TempDir;

namespace {

// Holding registers 0-9 all hold 0x0100, and discrete inputs 0-7 read 0,1,0,1,0,1,0,1 = 0xAA,
// which the TCP test expects.
const char* const kMap = "# test data of slave 1\n"
                         "co:1:0-19=1,0,0\n"
                         "di:1:0-7=0,1\n"
                         "ir:1:0-1=0x0102,0x0304\n"
                         "hr:1:0-9=0x100   # ten holding registers\n"
                         "mr:1:0-1=0xBEEF,2\n"
                         "file:1:4:0-9=0x1111\n"
                         "status:1=0x6D\n";

class MbsimProcess : public ::testing::Test {
protected:
    // Each call writes the map again. The temporary ofstream is flushed and closed at the end of
    // its statement, before the path is passed on.
    std::string MapFile()
    {
        std::string path = dir_.File("test.map");
        std::ofstream(path) << kMap;
        return path;
    }
    TempDir dir_;
    Mbsim sim_;
};

// One MBAP request and its whole answer.
Bytes AskMbap(Stream& s, uint16_t tid, const std::string& unitAndPdu, int timeoutMs = 1500)
{
    if (!s.Send(MbapFrame(tid, unitAndPdu)))
        return {};
    Bytes header = s.Read(6, timeoutMs);
    if (header.size() < 6)
        return header;
    Bytes rest = s.Read(static_cast<size_t>(header[4] << 8 | header[5]), timeoutMs);
    header.insert(header.end(), rest.begin(), rest.end());
    return header;
}

TEST_F(MbsimProcess, HelpAndUsageErrors)
{
    ProcessResult help = RunProcess(MBSIM_PATH, {"--help"});
    // The help text must name these options, fault kinds and map syntax.
    EXPECT_EQ(help.exitCode, 0);
    for (const char* word : {"--pty", "--connect", "--fault", "late", "every=N", "hr:SLAVE:ADDRESS", "--duration"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;

    std::string badMap = dir_.File("bad.map");
    std::ofstream(badMap) << "hr:1:0=1\n\nhr:1:0=x\n";
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--tcp", "0", "--frob"},
        {"--tcp", "0", "--map", badMap},
        {"--tcp", "0", "--fault", "delay=soon"},
        {"--pty", "--fault", "wrong-tid"},
        {"--tcp", "0", "--slave", "300"},
    };
    for (const auto& args : bad) {
        ProcessResult r = RunProcess(MBSIM_PATH, args);
        // A usage error exits with 2 and prints one line starting "mbsim: " on stderr, with
        // nothing on stdout.
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.err.rfind("mbsim: ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    ProcessResult r = RunProcess(MBSIM_PATH, {"--tcp", "0", "--map", badMap});
    EXPECT_NE(r.err.find(badMap + ":3: value 'x'"), std::string::npos) << r.err;
    ProcessResult busy = RunProcess(MBSIM_PATH, {"--serial", dir_.File("no-such-tty")});
    // A serial device that cannot be opened exits with 1, unlike the usage errors above.
    EXPECT_EQ(busy.exitCode, 1) << busy.err;
}

TEST_F(MbsimProcess, EveryFunctionOverModbusTcp)
{
    ASSERT_TRUE(sim_.Start({"--tcp", "0", "--map", MapFile()}));
    EXPECT_EQ(sim_.firstLine().rfind("tcp 127.0.0.1:", 0), 0u) << sim_.firstLine();
    Stream s = ConnectTo(sim_.where());
    ASSERT_TRUE(s.ok());
    struct Case {
        const char* request; // unit and PDU
        const char* answer;
    };
    // The cases run in order on one connection, so later reads see earlier writes. Register 2
    // reads 0x1234 from function 06, registers 3-4 read AB CD and 00 01, and file records 2-3 read
    // 0x000A and 0x000B from the 0x15 write.
    const Case cases[] = {
        {"01 01 00 00 00 0A", "01 01 02 49 02"},
        {"01 02 00 00 00 08", "01 02 01 AA"},
        {"01 03 00 00 00 02", "01 03 04 01 00 01 00"},
        {"01 04 00 00 00 02", "01 04 04 01 02 03 04"},
        {"01 05 00 01 FF 00", "01 05 00 01 FF 00"},
        {"01 06 00 02 12 34", "01 06 00 02 12 34"},
        {"01 07", "01 07 6D"},
        {"01 0F 00 08 00 0A 02 FF 02", "01 0F 00 08 00 0A"},
        {"01 10 00 03 00 02 04 AB CD 00 01", "01 10 00 03 00 02"},
        {"01 01 00 00 00 14", "01 01 03 4B FF 06"},
        {"01 03 00 02 00 03", "01 03 06 12 34 AB CD 00 01"},
        {"01 15 0D 06 00 04 00 02 00 03 00 0A 00 0B 00 0C", "01 15 0D 06 00 04 00 02 00 03 00 0A 00 0B 00 0C"},
        {"01 14 07 06 00 04 00 01 00 03", "01 14 08 07 06 11 11 00 0A 00 0B"},
        {"01 41 01 01", "01 41 01 00"},
        {"01 41 02 01", "01 41 02 00"},
        {"01 41 03 00 00 00 02", "01 41 03 04 BE EF 00 02"},
        {"01 08 00 00 00 00", "01 88 01"},
        {"01 03 00 09 00 02", "01 83 02"},
        {"01 03 00 00 00 7E", "01 83 03"},
        {"01 14 07 06 00 09 00 00 00 01", "01 94 02"},
    };
    // Each answer must echo its request's transaction id, which goes up from 0x100.
    uint16_t tid = 0x100;
    for (const Case& c : cases) {
        Bytes expected = MbapFrame(tid, c.answer);
        EXPECT_EQ(ToHex(AskMbap(s, tid, c.request)), ToHex(expected)) << c.request;
        ++tid;
    }
    // A slave that is not served does not answer; the connection still serves afterwards.
    EXPECT_TRUE(AskMbap(s, 1, "05 03 00 00 00 01", 300).empty());
    EXPECT_EQ(ToHex(AskMbap(s, 2, "01 03 00 00 00 01")), ToHex(MbapFrame(2, "01 03 02 01 00")));
}

TEST_F(MbsimProcess, RtuOnItsPseudoTerminalWithBroadcastAndCmsAddresses)
{
    std::string link = dir_.File("ttySIM");
    // --pty-link makes a symlink to the pseudo-terminal. --cms allows slave 300, and hr:* gives
    // both slaves registers 0-3 holding 7.
    ASSERT_TRUE(sim_.Start({"--pty", "--pty-link", link, "--cms", "--slave", "1,300", "--set", "hr:*:0-3=7"}));
    EXPECT_EQ(sim_.firstLine().rfind("pty /dev/pts/", 0), 0u) << sim_.firstLine();
    Stream line = OpenTerminal(link);
    ASSERT_TRUE(line.ok());

    line.Send(RtuFrame("01 03 00 00 00 02"));
    EXPECT_EQ(ToHex(line.Read(9)), ToHex(RtuFrame("01 03 04 00 07 00 07")));
    // Frames starting FF 01 2C reach slave 300 (0x012C). This one writes 9 into register 1, and
    // the read below returns 7 and 9.
    line.Send(RtuFrame("FF 01 2C 06 00 01 00 09"));
    EXPECT_EQ(ToHex(line.Read(10)), ToHex(RtuFrame("FF 01 2C 06 00 01 00 09")));
    line.Send(RtuFrame("FF 01 2C 03 00 00 00 02"));
    EXPECT_EQ(ToHex(line.Read(11)), ToHex(RtuFrame("FF 01 2C 03 04 00 07 00 09")));
    // A broadcast is written to both slaves without an answer.
    line.Send(RtuFrame("00 10 00 02 00 01 02 55 AA"));
    EXPECT_TRUE(line.Read(1, 300).empty());
    line.Send(RtuFrame("01 03 00 02 00 01"));
    EXPECT_EQ(ToHex(line.Read(7)), ToHex(RtuFrame("01 03 02 55 AA")));
    line.Send(RtuFrame("FF 01 2C 03 00 02 00 01"));
    EXPECT_EQ(ToHex(line.Read(9)), ToHex(RtuFrame("FF 01 2C 03 02 55 AA")));
    // A frame with a broken CRC is ignored; an unknown function gets exception 1.
    Bytes broken = RtuFrame("01 03 00 00 00 01");
    // Flipping one bit of the CRC's high byte makes the frame fail its check.
    broken.back() ^= 1;
    line.Send(broken);
    EXPECT_TRUE(line.Read(1, 300).empty());
    line.Send(RtuFrame("01 2B 0E 01 00"));
    EXPECT_EQ(ToHex(line.Read(5)), ToHex(RtuFrame("01 AB 01")));

    sim_.Signal(SIGTERM);
    // SIGTERM ends with exit code 0 and removes the symlink.
    EXPECT_EQ(sim_.WaitExit(2000), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link))); // the link is removed
}

TEST_F(MbsimProcess, AsciiOnItsPseudoTerminal)
{
    ASSERT_TRUE(sim_.Start({"--pty", "--framing", "ascii", "--map", MapFile()}));
    Stream line = OpenTerminal(sim_.where());
    ASSERT_TRUE(line.ok());
    line.Send(AsciiFrame("01 03 00 00 00 01"));
    // ":0103020100", two LRC characters and CR LF make 15 bytes.
    EXPECT_EQ(ToHex(line.Read(15)), ToHex(AsciiFrame("01 03 02 01 00")));
    line.Send(AsciiFrame("01 07"));
    EXPECT_EQ(ToHex(line.Read(11)), ToHex(AsciiFrame("01 07 6D")));
    line.Send(AsciiFrame("01 03 00 0A 00 01"));
    // Register 10 is past the mapped 0-9, so the answer is exception 2.
    EXPECT_EQ(ToHex(line.Read(11)), ToHex(AsciiFrame("01 83 02")));
}

TEST_F(MbsimProcess, UdpIpv6AndRtuOverTcp)
{
    {
        Mbsim udp;
        ASSERT_TRUE(udp.Start({"--udp", "0", "--map", MapFile()}));
        EXPECT_EQ(udp.firstLine().rfind("udp 127.0.0.1:", 0), 0u);
        Stream s = ConnectTo(udp.where(), SOCK_DGRAM);
        ASSERT_TRUE(s.ok());
        // UDP answers one datagram: 6 header bytes and 5 bytes of unit and PDU.
        s.Send(MbapFrame(9, "01 04 00 01 00 01"));
        EXPECT_EQ(ToHex(s.Read(11)), ToHex(MbapFrame(9, "01 04 02 03 04")));
    }
    {
        Mbsim v6;
        ASSERT_TRUE(v6.Start({"--tcp", "0", "--bind", "::1", "--map", MapFile()}));
        // An IPv6 address is printed in brackets, which SplitHostPort removes.
        EXPECT_EQ(v6.firstLine().rfind("tcp [::1]:", 0), 0u) << v6.firstLine();
        Stream s = ConnectTo(v6.where());
        ASSERT_TRUE(s.ok());
        EXPECT_EQ(ToHex(AskMbap(s, 3, "01 07")), ToHex(MbapFrame(3, "01 07 6D")));
    }
    {
        Mbsim rtu;
        ASSERT_TRUE(rtu.Start({"--tcp", "0", "--framing", "rtu", "--map", MapFile()}));
        Stream s = ConnectTo(rtu.where());
        ASSERT_TRUE(s.ok());
        // With RTU framing on TCP there is no MBAP header, only the frame with its CRC.
        s.Send(RtuFrame("01 04 00 00 00 01"));
        EXPECT_EQ(ToHex(s.Read(7)), ToHex(RtuFrame("01 04 02 01 02")));
    }
}

TEST_F(MbsimProcess, ConnectModeOpensTheConnectionAndComesBack)
{
    // The test is the master's side here: it listens on loopback at a system-chosen port, read
    // back by getsockname, and mbsim connects to it.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), length), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
    const std::string target = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));

    ASSERT_TRUE(sim_.Start({"--connect", target, "--map", MapFile()}));
    EXPECT_EQ(sim_.firstLine(), "connect " + target);
    for (int round = 0; round < 2; ++round) {
        pollfd p{listener, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 3000), 1) << "round " << round;
        // The Stream is closed at the end of each round, so the second round passes only if mbsim
        // connects again.
        Stream device(accept(listener, nullptr, nullptr));
        ASSERT_TRUE(device.ok());
        EXPECT_EQ(ToHex(AskMbap(device, 40, "01 03 00 00 00 01")), ToHex(MbapFrame(40, "01 03 02 01 00")));
        // The master drops the connection; the device connects again.
    }
    close(listener);
}

TEST_F(MbsimProcess, FaultsOnModbusTcp)
{
    // Each rule is keyed on its own function code, and two of them also on an address, so each
    // request below meets at most one rule.
    ASSERT_TRUE(sim_.Start({"--tcp",   "0",
                            "--map",   MapFile(),
                            "--fault", "silence@fc=3,addr=5",      //
                            "--fault", "delay=300@fc=4",           //
                            "--fault", "wrong-slave@fc=1",         //
                            "--fault", "wrong-function@fc=2",      //
                            "--fault", "wrong-tid@fc=7",           //
                            "--fault", "wrong-length@fc=6",        //
                            "--fault", "exception=6@fc=3,addr=8",  //
                            "--fault", "late@fc=3,addr=9,count=1", //
                            "--fault", "noise=3@fc=65"}));
    Stream s = ConnectTo(sim_.where());
    ASSERT_TRUE(s.ok());
    // Untouched request.
    EXPECT_EQ(ToHex(AskMbap(s, 1, "01 03 00 00 00 01")), ToHex(MbapFrame(1, "01 03 02 01 00")));
    // Silence: nothing comes; the range 4-6 touches address 5.
    EXPECT_TRUE(AskMbap(s, 2, "01 03 00 04 00 03", 400).empty());
    // Delay.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ToHex(AskMbap(s, 3, "01 04 00 00 00 01")), ToHex(MbapFrame(3, "01 04 02 01 02")));
    EXPECT_GE(ElapsedMs(start), 290);
    // wrong-slave answers function 1 as unit 02; coil 0 reads 1.
    EXPECT_EQ(ToHex(AskMbap(s, 4, "01 01 00 00 00 01")), ToHex(MbapFrame(4, "02 01 01 01")));
    EXPECT_EQ(ToHex(AskMbap(s, 5, "01 02 00 00 00 01")), ToHex(MbapFrame(5, "01 03 01 00")));
    // wrong-tid answers request 6 with transaction id 7.
    EXPECT_EQ(ToHex(AskMbap(s, 6, "01 07")), ToHex(MbapFrame(7, "01 07 6D")));
    // Sent without AskMbap because the length field of the answer says 7 while 6 bytes follow, and
    // AskMbap would wait for the seventh.
    s.Send(MbapFrame(7, "01 06 00 00 00 05"));
    EXPECT_EQ(ToHex(s.Read(12)), "00 07 00 00 00 07 01 06 00 00 00 05");
    // Exceptions go only to reads of function 3 that touch address 8.
    EXPECT_EQ(ToHex(AskMbap(s, 8, "01 03 00 08 00 01")), ToHex(MbapFrame(8, "01 83 06")));
    // Late: no answer to 9; the answer to 10 comes after the old one of 9.
    EXPECT_TRUE(AskMbap(s, 9, "01 03 00 09 00 01", 400).empty());
    s.Send(MbapFrame(10, "01 03 00 00 00 01"));
    Bytes expected = MbapFrame(9, "01 03 02 01 00");
    // Register 0 reads 5 from the function 06 write above, whose answer only had a wrong length.
    Bytes second = MbapFrame(10, "01 03 02 00 05");
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(ToHex(s.Read(expected.size())), ToHex(expected));
    // Noise before the frame.
    s.Send(MbapFrame(11, "01 41 01 01"));
    // noise=3 on function 0x41: three bytes, then a 10-byte frame of 6 header bytes and 4 PDU
    // bytes.
    Bytes noisy = s.Read(3 + 10);
    ASSERT_EQ(noisy.size(), 13u);
    EXPECT_EQ(ToHex(Bytes(noisy.begin() + 3, noisy.end())), ToHex(MbapFrame(11, "01 41 01 00")));
}

TEST_F(MbsimProcess, CutClosesTheTcpConnectionAfterItsBytes)
{
    ASSERT_TRUE(sim_.Start({"--tcp", "0", "--map", MapFile(), "--fault", "cut=4@count=1"}));
    Stream s = ConnectTo(sim_.where());
    ASSERT_TRUE(s.ok());
    s.Send(MbapFrame(1, "01 03 00 00 00 01"));
    // Asks for up to 100 bytes; only the first four of the answer arrive before the peer closes.
    EXPECT_EQ(ToHex(s.Read(100, 1500)), "00 01 00 00");
    EXPECT_TRUE(s.closedByPeer());
    // A new connection is served again, in full.
    Stream again = ConnectTo(sim_.where());
    EXPECT_EQ(ToHex(AskMbap(again, 2, "01 03 00 00 00 01")), ToHex(MbapFrame(2, "01 03 02 01 00")));
}

TEST_F(MbsimProcess, FaultsOnTheSerialLine)
{
    // The four rules take the first four requests in turn (skip 0 to 3); the fifth answer is
    // untouched.
    ASSERT_TRUE(
        sim_.Start({"--pty", "--map", MapFile(), "--fault", "corrupt-crc@count=1", "--fault", "noise=5@skip=1,count=1",
                    "--fault", "cut=3@skip=2,count=1", "--fault", "wrong-slave=9@skip=3,count=1"}));
    Stream line = OpenTerminal(sim_.where());
    ASSERT_TRUE(line.ok());
    const Bytes request = RtuFrame("01 03 00 00 00 01");
    const Bytes good = RtuFrame("01 03 02 01 00");
    line.Send(request);
    Bytes corrupt = line.Read(7);
    ASSERT_EQ(corrupt.size(), 7u);
    // corrupt-crc keeps the first 5 bytes and changes only the CRC.
    EXPECT_EQ(ToHex(Bytes(corrupt.begin(), corrupt.begin() + 5)), ToHex(Bytes(good.begin(), good.begin() + 5)));
    EXPECT_NE(ToHex(corrupt), ToHex(good));
    line.Send(request);
    Bytes noisy = line.Read(12);
    ASSERT_EQ(noisy.size(), 12u);
    EXPECT_EQ(ToHex(Bytes(noisy.begin() + 5, noisy.end())), ToHex(good));
    line.Send(request);
    // ReadAll waits until the line has been quiet for 300 ms; the cut answer is only its first 3
    // bytes.
    EXPECT_EQ(ToHex(line.ReadAll()), ToHex(Bytes(good.begin(), good.begin() + 3)));
    line.Send(request);
    EXPECT_EQ(ToHex(line.Read(7)), ToHex(RtuFrame("09 03 02 01 00")));
    line.Send(request);
    EXPECT_EQ(ToHex(line.Read(7)), ToHex(good));
}

TEST_F(MbsimProcess, AsciiLrcCorrupted)
{
    // corrupt-lrc has no count, so it applies to every answer.
    ASSERT_TRUE(sim_.Start({"--pty", "--framing", "ascii", "--map", MapFile(), "--fault", "corrupt-lrc"}));
    Stream line = OpenTerminal(sim_.where());
    line.Send(AsciiFrame("01 07"));
    Bytes answer = line.Read(11);
    Bytes good = AsciiFrame("01 07 6D");
    ASSERT_EQ(answer.size(), good.size());
    EXPECT_NE(ToHex(answer), ToHex(good));
    // The first 7 characters ":01076D" match; only the LRC characters differ, and the length stays
    // 11.
    EXPECT_EQ(ToHex(Bytes(answer.begin(), answer.begin() + 7)), ToHex(Bytes(good.begin(), good.begin() + 7)));
}

TEST_F(MbsimProcess, StopsOnSignalsAndAfterItsDuration)
{
    // SIGTERM while an answer waits out a long delay; SIGINT while idle.
    ASSERT_TRUE(sim_.Start({"--tcp", "0", "--map", MapFile(), "--fault", "delay=60000"}));
    Stream s = ConnectTo(sim_.where());
    s.Send(MbapFrame(1, "01 03 00 00 00 01"));
    // 100 ms lets the request arrive before the signal.
    usleep(100000);
    auto start = std::chrono::steady_clock::now();
    sim_.Signal(SIGTERM);
    EXPECT_EQ(sim_.WaitExit(2000), 0);
    EXPECT_LT(ElapsedMs(start), 1000);

    Mbsim idle;
    ASSERT_TRUE(idle.Start({"--pty"}));
    idle.Signal(SIGINT);
    EXPECT_EQ(idle.WaitExit(2000), 0);

    Mbsim timed;
    start = std::chrono::steady_clock::now();
    // --duration 0.4 exits with 0 after about 400 ms; 380 leaves some slack for timing.
    ASSERT_TRUE(timed.Start({"--udp", "0", "--duration", "0.4"}));
    EXPECT_EQ(timed.WaitExit(3000), 0);
    EXPECT_GE(ElapsedMs(start), 380);
}

} // namespace
