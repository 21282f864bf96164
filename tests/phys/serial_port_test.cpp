// The serial port on real pseudo-terminal pairs: line settings and their fallbacks, exclusive
// use, the settings put back on close, the read time-out rules, echo suppression, pacing,
// purging, and the RTS, DTR and CTS handling around a frame.
#include <gtest/gtest.h>

#include <sys/file.h>

#include <fstream>
#include <memory>

#include "config/config_data.h"
#include "phys/physical_layer_serial.h"
#include "phys/serial_port.h"
#include "serial_test_support.h"
#include "support/log_capture.h"
#include "zolan/status.h"

using namespace testing_support;

namespace {

struct Parameter {
    const char* name;
    uint32_t value;
};

constexpr tcflag_t kFormatBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty_.Start()) << "socat did not make a pseudo-terminal pair"; }

    SerialPortSettings FromParameters(const std::vector<Parameter>& parameters)
    {
        CConfigData store(log_.globals());
        for (const Parameter& p : parameters)
            store.SetNumber(p.name, p.value);
        return SerialSettingsFromStore(store);
    }
    // A new port on the driver's end, not yet open.
    CSerialPort& Port(const SerialPortSettings& settings = {}, uint32_t timeoutMs = 1000,
                      std::unique_ptr<platform::SerialDevice> device = {})
    {
        port_.reset();
        port_ = std::make_unique<CSerialPort>(log_.globals(), &spy_, std::move(device));
        port_->Configure(settings);
        port_->SetTimeout(timeoutMs);
        return *port_;
    }
    CSerialPort& OpenPort(const SerialPortSettings& settings = {}, uint32_t timeoutMs = 1000,
                          std::unique_ptr<platform::SerialDevice> device = {})
    {
        CSerialPort& port = Port(settings, timeoutMs, std::move(device));
        EXPECT_EQ(port.Open(pty_.driverEnd()), ZS_OK) << port.LastErrorText();
        return port;
    }
    // Throws away what a case left unread on the driver's end.
    void FlushDriverEnd()
    {
        TtyHandle end(pty_.driverEnd(), false);
        tcflush(end.fd(), TCIFLUSH);
    }
    bool Logged(const std::string& message, const std::string& category) const
    {
        return log_.Contains(message, category);
    }
    bool LoggedPart(const std::string& part, const std::string& category) const
    {
        for (const std::string& m : log_.Messages(category))
            if (m.find(part) != std::string::npos)
                return true;
        return false;
    }

    LogCapture log_;
    PtyPair pty_;
    RecordingSpy spy_;
    std::unique_ptr<CSerialPort> port_;
};

// What the parameters give. Data bits other than 7 and 8, parity above 4 and stop bits above
// 2 fall back to 8, none and one. The line shows the rate, odd/mark/space and the stop bits;
// a pseudo-terminal keeps the size and parity-enable bits at 8 and none, so those are
// checked on what the device was given.
TEST_F(SerialPortTest, LineSettingsAndTheirFallbacksReachTheDevice)
{
    using platform::SerialParity;
    using platform::SerialStopBits;
    struct Case {
        std::vector<Parameter> parameters;
        uint8_t dataBits;
        SerialParity parity;
        SerialStopBits stopBits;
        uint32_t baud;
        tcflag_t shownBits; // of PARODD, CMSPAR and CSTOPB
        const char* opening;
    };
    const SerialParity none = SerialParity::None;
    const SerialStopBits one = SerialStopBits::One;
    const Case cases[] = {
        {{}, 8, none, one, 9600, 0, ":9600,8,NONE,1 ..."},
        {{{"IO.Serial.Baudrate", 19200}, {"IO.Serial.DataBits", 7}, {"IO.Serial.Parity", 2}, {"IO.Serial.StopBits", 2}},
         7,
         SerialParity::Even,
         SerialStopBits::Two,
         19200,
         CSTOPB,
         ":19200,7,EVEN,2 ..."},
        {{{"IO.Serial.Parity", 1}}, 8, SerialParity::Odd, one, 9600, PARODD, ":9600,8,ODD,1 ..."},
        {{{"IO.Serial.Parity", 3}}, 8, SerialParity::Mark, one, 9600, PARODD | CMSPAR, ":9600,8,MARK,1 ..."},
        {{{"IO.Serial.Parity", 4}}, 8, SerialParity::Space, one, 9600, CMSPAR, ":9600,8,SPACE,1 ..."},
        {{{"IO.Serial.Parity", 7}}, 8, none, one, 9600, 0, ":9600,8,NONE,1 ..."},
        {{{"IO.Serial.DataBits", 5}}, 8, none, one, 9600, 0, ":9600,8,NONE,1 ..."},
        {{{"IO.Serial.DataBits", 6}}, 8, none, one, 9600, 0, ":9600,8,NONE,1 ..."},
        {{{"IO.Serial.DataBits", 9}}, 8, none, one, 9600, 0, ":9600,8,NONE,1 ..."},
        {{{"IO.Serial.StopBits", 3}}, 8, none, one, 9600, 0, ":9600,8,NONE,1 ..."},
        {{{"IO.Serial.StopBits", 1}}, 8, none, SerialStopBits::Two, 9600, CSTOPB, ":9600,8,NONE,1.5 ..."},
        {{{"IO.Serial.Baudrate", 12345}}, 8, none, one, 12345, 0, ":12345,8,NONE,1 ..."},
        {{{"IO.Serial.Baudrate", 250000}}, 8, none, one, 250000, 0, ":250000,8,NONE,1 ..."},
    };
    // Opened before the port takes the device for itself; it sees the same tty settings.
    TtyHandle view(pty_.driverEnd(), false);
    ASSERT_TRUE(view.IsOpen());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opening);
        auto device = std::make_unique<LineWatchingDevice>();
        LineWatchingDevice* watched = device.get();
        CSerialPort& port = OpenPort(FromParameters(c.parameters), 1000, std::move(device));
        platform::SerialLine applied = watched->Applied();
        EXPECT_EQ(applied.dataBits, c.dataBits);
        EXPECT_EQ(applied.parity, c.parity);
        EXPECT_EQ(applied.stopBits, c.stopBits);
        EXPECT_EQ(applied.baudRate, c.baud);
        termios t = view.Settings();
        EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR | CSTOPB), c.shownBits);
        EXPECT_EQ(KernelBaudRate(view.fd()), c.baud);
        EXPECT_TRUE((t.c_cflag & CLOCAL) && (t.c_cflag & CREAD));
        EXPECT_FALSE(t.c_cflag & CRTSCTS);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP), 0u);
        EXPECT_TRUE(Logged("Opening " + pty_.driverEnd() + c.opening, "SERIAL"));
        port.Close();
    }
    EXPECT_TRUE(Logged("WARNING: 1.5 stop bits are not available on '" + pty_.driverEnd() + "', using 2", "SERIAL"));
    EXPECT_TRUE(Logged("Port opened!", "SERIAL"));
}

TEST_F(SerialPortTest, AZeroBaudRateIsRefusedInsteadOfHangingTheLineUp)
{
    CSerialPort& port = Port(FromParameters({{"IO.Serial.Baudrate", 0}}));
    EXPECT_EQ(port.Open(pty_.driverEnd()), ZE_FAIL);
    EXPECT_EQ(port.LastErrorText(), "failed to configure port " + pty_.driverEnd() + " (system error 22)");
    EXPECT_FALSE(port.IsOpen());
    // The failed open gave the device up again.
    EXPECT_EQ(Port().Open(pty_.driverEnd()), ZS_OK);
}

// The RTS mode, DTR and the pacing parameters; a toggle with a delay or a CTS wait needs
// the edges in software.
TEST_F(SerialPortTest, RtsDtrAndPacingParameters)
{
    struct Case {
        std::vector<Parameter> parameters;
        uint32_t rtsMode;
        bool dtrOn;
    };
    const Case cases[] = {
        {{}, kRtsOff, false},
        {{{"IO.Serial.RTS", 1}, {"IO.Serial.DTR", 1}}, kRtsOn, true},
        {{{"IO.Serial.RTS", 2}}, kRtsDriverToggle, false},
        {{{"IO.Serial.RTS", 3}}, kRtsDriverToggle, false},
        {{{"IO.Serial.RTS", 2}, {"IO.Serial.DelayAfterMs", 1}}, kRtsSoftwareToggle, false},
        {{{"IO.Serial.RTS", 2}, {"IO.Serial.DelayBeforeMs", 5}}, kRtsSoftwareToggle, false},
        {{{"IO.Serial.RTS", 3}, {"IO.Serial.WaitCTS", 1}}, kRtsSoftwareToggle, false},
        {{{"IO.Serial.RTS", 4}, {"IO.Serial.DTR", 2}}, kRtsOff, false},
        {{{"IO.Serial.RTS", 1}, {"IO.Serial.DelayAfterMs", 1}}, kRtsOn, false},
    };
    for (const Case& c : cases) {
        SerialPortSettings s = FromParameters(c.parameters);
        EXPECT_EQ(s.rtsMode, c.rtsMode) << c.parameters.size();
        EXPECT_EQ(s.dtrOn, c.dtrOn);
    }
    SerialPortSettings s = FromParameters({{"IO.Serial.DelayBeforeMs", 3},
                                           {"IO.Serial.DelayAfterMs", 4},
                                           {"IO.Serial.CTSTimeoutMs", 5},
                                           {"IO.Serial.WaitCTS", 1},
                                           {"IO.Serial.InterbyteDelayUs", 6},
                                           {"IO.Serial.InterframeDelayMs", 7},
                                           {"IO.Serial.SupressEcho", 1}});
    EXPECT_EQ(s.delayBeforeMs, 3u);
    EXPECT_EQ(s.delayAfterMs, 4u);
    EXPECT_EQ(s.ctsTimeoutMs, 5u);
    EXPECT_TRUE(s.waitCts);
    EXPECT_EQ(s.interbyteDelayUs, 6u);
    EXPECT_EQ(s.interframeDelayMs, 7u);
    EXPECT_TRUE(s.suppressEcho);
}

TEST_F(SerialPortTest, TheDeviceIsNamedByTheParameterOrByThePortNumber)
{
    CConfigData store(log_.globals());
    EXPECT_EQ(SerialDevicePathFromStore(store), "/dev/ttyS0");
    store.SetNumber("IO.Serial.Port", 12);
    EXPECT_EQ(SerialDevicePathFromStore(store), "/dev/ttyS11");
    store.SetText("IO.Serial.Device", "");
    EXPECT_EQ(SerialDevicePathFromStore(store), "/dev/ttyS11");
    store.SetText("IO.Serial.Device", "/dev/ttyUSB0");
    EXPECT_EQ(SerialDevicePathFromStore(store), "/dev/ttyUSB0");
}

TEST_F(SerialPortTest, CloseRestoresTheSettingsFoundAtOpen)
{
    TtyHandle view(pty_.driverEnd(), false);
    ASSERT_TRUE(view.IsOpen());
    termios before = view.Settings();
    cfsetispeed(&before, B1200);
    cfsetospeed(&before, B1200);
    before.c_cflag = (before.c_cflag & ~kFormatBits) | CS7 | PARENB | PARODD;
    before.c_lflag |= ICANON | ECHO;
    before.c_iflag |= ICRNL;
    ASSERT_EQ(tcsetattr(view.fd(), TCSANOW, &before), 0);
    before = view.Settings();

    CSerialPort& port = OpenPort(FromParameters({{"IO.Serial.Baudrate", 115200}}));
    termios during = view.Settings();
    EXPECT_EQ(KernelBaudRate(view.fd()), 115200u);
    EXPECT_EQ(during.c_lflag & ICANON, 0u);
    port.Close();

    termios after = view.Settings();
    EXPECT_EQ(KernelBaudRate(view.fd()), 1200u);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST_F(SerialPortTest, ADeviceInUseIsRefusedUntilItsHolderClosesIt)
{
    CSerialPort& holder = OpenPort();
    CSerialPort second(log_.globals(), &spy_);
    EXPECT_EQ(second.Open(pty_.driverEnd()), ZE_FAIL);
    EXPECT_EQ(second.LastErrorText(), "failed to open port " + pty_.driverEnd() + " (system error 16)");
    EXPECT_TRUE(Logged("ERROR, failed to open port " + pty_.driverEnd() + " (16)", "SERIAL"));

    EXPECT_EQ(holder.Open(pty_.driverEnd()), ZE_FAIL);
    EXPECT_EQ(holder.LastErrorText(), "tried to open port " + pty_.driverEnd() + " twice");
    EXPECT_TRUE(Logged("ERROR, already opened", "SERIAL"));
    EXPECT_TRUE(holder.IsOpen());

    holder.Close();
    EXPECT_EQ(second.Open(pty_.driverEnd()), ZS_OK) << second.LastErrorText();
    EXPECT_TRUE(second.LastErrorText().empty());
}

// Another program that locks the device for itself keeps the port out too.
TEST_F(SerialPortTest, ADeviceLockedByAnotherProgramIsRefused)
{
    TtyHandle other(pty_.driverEnd());
    ASSERT_EQ(flock(other.fd(), LOCK_EX | LOCK_NB), 0);
    CSerialPort& port = Port();
    EXPECT_EQ(port.Open(pty_.driverEnd()), ZE_FAIL);
    EXPECT_EQ(port.LastErrorText(), "failed to open port " + pty_.driverEnd() + " (system error 16)");
}

TEST_F(SerialPortTest, OpenFailuresNameTheDeviceAndTheSystemError)
{
    testing_support::TempDir dir;
    const std::string plainFile = dir.File("not-a-tty");
    std::ofstream(plainFile) << "x";
    const struct {
        std::string device;
        unsigned error;
    } cases[] = {{dir.File("missing"), 2u}, {plainFile, 25u}};
    for (const auto& c : cases) {
        CSerialPort& port = Port();
        EXPECT_EQ(port.Open(c.device), ZE_FAIL);
        EXPECT_EQ(port.LastErrorText(),
                  "failed to open port " + c.device + " (system error " + std::to_string(c.error) + ")");
        EXPECT_TRUE(Logged("ERROR, failed to open port " + c.device + " (" + std::to_string(c.error) + ")", "SERIAL"));
        EXPECT_FALSE(port.IsOpen());
    }
}

// Bytes that a terminal would translate or act on pass unchanged both ways, and are counted
// and logged.
TEST_F(SerialPortTest, AFrameGoesOutAndAnAnswerComesBackUnchanged)
{
    Peer peer(pty_.peerEnd());
    CSerialPort& port = OpenPort();
    const Bytes frame = {0x01, 0x03, 0x0D, 0x0A, 0x11, 0x13, 0x00, 0xFF, 0x7F, 0x1A, 0x04};
    ASSERT_EQ(port.Write(frame.data(), static_cast<uint32_t>(frame.size())), ZS_OK);
    EXPECT_EQ(peer.Read(frame.size()), frame);
    EXPECT_EQ(spy_.sent, frame.size());

    const Bytes answer = {0x0D, 0x0A, 0x03, 0x11, 0x13, 0xFF, 0x00, 0x1C};
    peer.Write(answer);
    Bytes got(answer.size());
    ASSERT_EQ(port.Read(got.data(), static_cast<uint32_t>(got.size()), false), ZS_OK);
    EXPECT_EQ(got, answer);
    EXPECT_EQ(spy_.received, answer.size());
    EXPECT_TRUE(port.HasTransferred());
    EXPECT_TRUE(Logged("TX:  01 03 0D 0A 11 13 00 FF 7F 1A 04", "IO"));
    EXPECT_TRUE(Logged("RX:  0D 0A 03 11 13 FF 00 1C", "IO"));

    EXPECT_EQ(port.Write(nullptr, 1), ZE_POINTER);
    EXPECT_EQ(port.Read(nullptr, 1, false), ZE_POINTER);
    port.Close();
    EXPECT_EQ(port.Write(frame.data(), 1), ZE_FAIL);
    EXPECT_EQ(port.Read(got.data(), 1, false), ZE_FAIL);
    EXPECT_TRUE(LoggedPart(" ERROR, port is closed!", "IO"));
    EXPECT_TRUE(Logged("RX: ERROR, port is closed!", "IO"));
}

// A read of n bytes ends when they are in, when more than timeout + n ms have passed, or
// when 250 ms pass between two bytes; a short read keeps its bytes.
TEST_F(SerialPortTest, ReadsEndByTheThreeTimeOutRules)
{
    struct Step {
        int atMs;
        Bytes bytes;
    };
    struct Case {
        const char* name;
        uint32_t timeoutMs;
        uint32_t count;
        std::vector<Step> script;
        int32_t status;
        long minMs;
        long maxMs;
    };
    const Case cases[] = {
        {"all bytes in", 3000, 5, {{0, {1, 2, 3, 4, 5}}}, ZS_OK, 0, 2000},
        {"nothing: timeout + n", 300, 5, {}, ZE_TIMEOUT, 305, 1500},
        {"3 of 5, then a 250 ms gap", 3000, 5, {{0, {1, 2, 3}}}, ZE_TIMEOUT, 250, 2000},
        {"gaps below 250 ms keep it going", 3000, 4, {{0, {1}}, {150, {2}}, {300, {3}}, {450, {4}}}, ZS_OK, 450, 2500},
        {"the total ends a trickle",
         300,
         10,
         {{0, {1}},
          {100, {2}},
          {200, {3}},
          {300, {4}},
          {400, {5}},
          {500, {6}},
          {600, {7}},
          {700, {8}},
          {800, {9}},
          {900, {10}}},
         ZE_TIMEOUT,
         310,
         800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer(pty_.peerEnd());
        spy_.received = 0;
        CSerialPort& port = OpenPort({}, c.timeoutMs);
        auto start = SteadyClock::now();
        std::thread writer([&] {
            for (const Step& s : c.script) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(s.atMs));
                peer.Write(s.bytes);
            }
        });
        Bytes buffer(c.count, 0xEE);
        int32_t status = port.Read(buffer.data(), c.count, false);
        long took = ElapsedMs(start);
        writer.join();
        EXPECT_EQ(status, c.status);
        EXPECT_GE(took, c.minMs);
        EXPECT_LT(took, c.maxMs);
        const uint32_t got = spy_.received;
        size_t sent = 0;
        for (const Step& s : c.script)
            sent += s.bytes.size();
        if (status == ZS_OK) {
            EXPECT_EQ(got, c.count);
        } else {
            EXPECT_LT(got, c.count);
            EXPECT_LE(got, sent);
        }
        // The bytes that came stand at the start of the buffer, in order.
        for (uint32_t i = 0; i < got && i < c.count; ++i)
            EXPECT_EQ(buffer[i], i + 1);
        // Only a complete read counts as a transfer.
        EXPECT_EQ(port.HasTransferred(), status == ZS_OK);
        port.Close();
        FlushDriverEnd();
    }
    EXPECT_TRUE(Logged("RX:  01 02 03 TIMEOUT", "IO"));
}

// The echo of every byte is read back and compared, and is not counted as received.
TEST_F(SerialPortTest, EchoSuppressionReadsBackEveryByte)
{
    SerialPortSettings settings;
    settings.suppressEcho = true;
    const Bytes frame = {0x11, 0x03, 0x00, 0x6B};
    struct Case {
        const char* name;
        std::function<uint8_t(uint8_t)> echo; // null: the converter echoes nothing
        int32_t status;
        const char* line;
    };
    const Case cases[] = {
        {"echoes every byte", [](uint8_t b) { return b; }, ZS_OK, nullptr},
        {"echoes nothing", nullptr, ZE_TIMEOUT,
         "RX: ERROR receiving echo for byte 1 of 4 (receive failed, hr = 8004E000)"},
        {"garbles the third byte", [](uint8_t b) { return b == 0x00 ? uint8_t{0x80} : b; }, ZE_FAIL,
         "RX: ERROR receiving echo for byte 3 of 4 (received '80' instead of '00')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer(pty_.peerEnd());
        if (c.echo)
            peer.AnswerEveryByte(c.echo);
        spy_.received = 0;
        CSerialPort& port = OpenPort(settings, 200);
        auto start = SteadyClock::now();
        EXPECT_EQ(port.Write(frame.data(), static_cast<uint32_t>(frame.size())), c.status);
        if (!c.echo) {
            EXPECT_GE(ElapsedMs(start), 201);
            EXPECT_EQ(peer.Read(frame.size()), frame);
            EXPECT_TRUE(LoggedPart(" TIMEOUT supressing echo", "IO"));
        } else {
            EXPECT_TRUE(WaitUntil([&] { return peer.Heard().size() == frame.size(); }));
            EXPECT_EQ(peer.Heard(), frame);
        }
        if (c.line != nullptr) {
            EXPECT_TRUE(Logged(c.line, "IO"));
        }
        EXPECT_EQ(spy_.received, 0u);
        peer.StopAnswering();
        port.Close();
        FlushDriverEnd();
    }
}

// The next write waits for what is left of the inter-frame delay since the last transfer,
// both for a delay that busy-waits and one that sleeps; the first write waits for nothing.
TEST_F(SerialPortTest, AWriteWaitsForTheRestOfTheInterframeDelay)
{
    for (uint32_t delayMs : {12u, 150u}) {
        SCOPED_TRACE(delayMs);
        Peer peer(pty_.peerEnd());
        SerialPortSettings settings;
        settings.interframeDelayMs = delayMs;
        CSerialPort& port = OpenPort(settings);
        const uint8_t byte = 0x42;
        if (!port.HasTransferred()) {
            auto first = SteadyClock::now();
            ASSERT_EQ(port.Write(&byte, 1), ZS_OK);
            EXPECT_LT(ElapsedMs(first), 100);
        }
        peer.Read(1);
        peer.Write({0x55});
        uint8_t answer = 0;
        ASSERT_EQ(port.Read(&answer, 1, false), ZS_OK);
        auto received = SteadyClock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs / 3));
        ASSERT_EQ(port.Write(&byte, 1), ZS_OK);
        long sinceAnswer = ElapsedMs(received);
        EXPECT_GE(sinceAnswer, static_cast<long>(delayMs) - 1);
        EXPECT_LT(sinceAnswer, static_cast<long>(delayMs) + 500);
        EXPECT_EQ(peer.Read(1), Bytes{0x42});
        port.Close();
    }
}

TEST_F(SerialPortTest, AnInterbyteDelayPausesBetweenSingleByteWrites)
{
    for (uint32_t delayUs : {30000u, 120000u}) {
        SCOPED_TRACE(delayUs);
        Peer peer(pty_.peerEnd());
        SerialPortSettings settings;
        settings.interbyteDelayUs = delayUs;
        CSerialPort& port = OpenPort(settings);
        const Bytes frame = {0x01, 0x02, 0x03};
        auto start = SteadyClock::now();
        ASSERT_EQ(port.Write(frame.data(), 3), ZS_OK);
        long took = ElapsedMs(start);
        EXPECT_GE(took, static_cast<long>(2 * delayUs / 1000) - 1);
        EXPECT_LT(took, static_cast<long>(2 * delayUs / 1000) + 1000);
        EXPECT_EQ(peer.Read(3), frame);
        EXPECT_EQ(spy_.sent, 3u);
        spy_.sent = 0;
        port.Close();
    }
}

TEST_F(SerialPortTest, BeginSendDropsStaleInput)
{
    Peer peer(pty_.peerEnd());
    CSerialPort& port = OpenPort();
    peer.Write(Bytes(40, 0xAA));
    ASSERT_TRUE(WaitUntil([&] { return port.HasPendingInput(); }));
    ASSERT_TRUE(port.BeginSend());
    EXPECT_FALSE(port.HasPendingInput());
    const uint8_t request = 0x07;
    ASSERT_EQ(port.Write(&request, 1), ZS_OK);
    EXPECT_TRUE(port.EndSend());
    EXPECT_EQ(peer.Read(1), Bytes{0x07});
    peer.Write({0x01, 0x02});
    Bytes answer(2);
    ASSERT_EQ(port.Read(answer.data(), 2, false), ZS_OK);
    EXPECT_EQ(answer, (Bytes{0x01, 0x02}));
}

// What has arrived is taken from the device in one read and serves the reads that follow,
// each counting its own bytes; a read that wants more than is kept waits for the rest, and
// the purge before a request drops what is kept.
TEST_F(SerialPortTest, WhatHasArrivedServesTheReadsThatFollow)
{
    Peer peer(pty_.peerEnd());
    auto device = std::make_unique<platform::SerialDevice>();
    platform::SerialDevice* raw = device.get();
    CSerialPort& port = OpenPort({}, 1000, std::move(device));
    auto waitInDevice = [&](uint32_t count) {
        return WaitUntil([&] {
            uint32_t n = 0;
            return raw->PendingInput(n) == 0 && n == count;
        });
    };

    const Bytes answer = {0x01, 0x03, 0x02, 0x00, 0x07, 0xF9, 0x86};
    peer.Write(answer);
    ASSERT_TRUE(waitInDevice(7));
    Bytes got(answer.size());
    ASSERT_EQ(port.Read(got.data(), 1, false), ZS_OK);
    EXPECT_TRUE(waitInDevice(0)) << "the device still holds bytes: they were not taken in one read";
    EXPECT_TRUE(port.HasPendingInput());
    EXPECT_EQ(spy_.received, 1u);
    ASSERT_EQ(port.Read(got.data() + 1, 2, false), ZS_OK);
    ASSERT_EQ(port.Read(got.data() + 3, 4, false), ZS_OK);
    EXPECT_EQ(got, answer);
    EXPECT_EQ(spy_.received, 7u);
    EXPECT_FALSE(port.HasPendingInput());

    // Two bytes kept, two more on their way.
    peer.Write({0x11, 0x12, 0x13});
    ASSERT_TRUE(waitInDevice(3));
    ASSERT_EQ(port.Read(got.data(), 1, false), ZS_OK);
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        peer.Write({0x14, 0x15});
    });
    Bytes rest(4);
    EXPECT_EQ(port.Read(rest.data(), 4, false), ZS_OK);
    later.join();
    EXPECT_EQ(rest, (Bytes{0x12, 0x13, 0x14, 0x15}));

    // Stale input kept by the port goes with the purge; the answer after it is read whole.
    peer.Write({0x21, 0x22, 0x23, 0x24});
    ASSERT_TRUE(waitInDevice(4));
    ASSERT_EQ(port.Read(got.data(), 1, false), ZS_OK);
    ASSERT_TRUE(port.HasPendingInput());
    ASSERT_TRUE(port.BeginSend());
    EXPECT_FALSE(port.HasPendingInput());
    const uint8_t request = 0x07;
    ASSERT_EQ(port.Write(&request, 1), ZS_OK);
    EXPECT_TRUE(port.EndSend());
    EXPECT_EQ(peer.Read(1), Bytes{0x07});
    peer.Write({0x31});
    uint8_t byte = 0;
    ASSERT_EQ(port.Read(&byte, 1, false), ZS_OK);
    EXPECT_EQ(byte, 0x31);
}

// The silence that ends a frame: 3.5 characters of the line's format at its speed, at least
// a few milliseconds.
TEST_F(SerialPortTest, TheFrameSilenceIsThreeAndAHalfCharacters)
{
    struct Case {
        uint32_t baudRate, parity, stopBits;
        uint32_t silenceMs;
    };
    for (const Case& c : {Case{9600, 0, 0, 5}, Case{115200, 0, 0, 5}, Case{1200, 2, 0, 33}, Case{300, 0, 0, 117},
                          Case{300, 1, 2, 140}}) {
        SerialPortSettings settings;
        settings.baudRate = c.baudRate;
        settings.parity = c.parity;
        settings.stopBits = c.stopBits;
        EXPECT_EQ(Port(settings).FrameSilenceMs(), c.silenceMs) << c.baudRate << " " << c.parity << c.stopBits;
    }
}

// A short frame is not waited for: the read of the answer allows for the time it takes on
// the line, 5 characters at 1200 baud about 42 ms (a pseudo-terminal sends at once).
TEST_F(SerialPortTest, TheAnswerIsAwaitedFromWhenTheFrameHasLeft)
{
    Peer peer(pty_.peerEnd());
    SerialPortSettings settings;
    settings.baudRate = 1200;
    CSerialPort& port = OpenPort(settings, 100);
    const Bytes frame(5, 0x55);
    auto start = SteadyClock::now();
    ASSERT_TRUE(port.BeginSend());
    ASSERT_EQ(port.Write(frame.data(), static_cast<uint32_t>(frame.size())), ZS_OK);
    ASSERT_TRUE(port.EndSend());
    uint8_t byte = 0;
    EXPECT_EQ(port.Read(&byte, 1, false), ZE_TIMEOUT);
    EXPECT_GE(ElapsedMs(start), 41 + 100);
    EXPECT_EQ(peer.Read(frame.size()), frame);
}

// What each RTS and DTR setting does to the modem lines at open and around a frame.
TEST_F(SerialPortTest, ModemLinesAtOpenAndAroundAFrame)
{
    struct Case {
        const char* name;
        SerialPortSettings settings;
        int rs485Error;
        uint32_t rtsMode;
        std::vector<std::string> atOpen;
        std::vector<std::string> aroundFrame;
    };
    SerialPortSettings on, off, toggle, software;
    on.rtsMode = kRtsOn;
    on.dtrOn = true;
    toggle.rtsMode = kRtsDriverToggle;
    software.rtsMode = kRtsSoftwareToggle;
    const Case cases[] = {
        {"RTS and DTR on", on, ENOTTY, kRtsOn, {"DTR on", "RTS on"}, {}},
        {"RTS and DTR off", off, ENOTTY, kRtsOff, {"DTR off", "RTS off"}, {}},
        {"kernel toggle", toggle, 0, kRtsDriverToggle, {"DTR off", "RS-485"}, {}},
        {"no kernel toggle",
         toggle,
         ENOTTY,
         kRtsSoftwareToggle,
         {"DTR off", "RS-485", "RTS off"},
         {"RTS on", "RTS off"}},
        {"software toggle", software, 0, kRtsSoftwareToggle, {"DTR off", "RTS off"}, {"RTS on", "RTS off"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer(pty_.peerEnd());
        auto device = std::make_unique<LineWatchingDevice>();
        device->rs485Error = c.rs485Error;
        LineWatchingDevice* lines = device.get();
        CSerialPort& port = OpenPort(c.settings, 1000, std::move(device));
        EXPECT_EQ(port.RtsMode(), c.rtsMode);
        EXPECT_EQ(lines->Names(), c.atOpen);
        lines->ClearChanges();
        const uint8_t byte = 0x31;
        ASSERT_TRUE(port.BeginSend());
        ASSERT_EQ(port.Write(&byte, 1), ZS_OK);
        ASSERT_TRUE(port.EndSend());
        EXPECT_EQ(lines->Names(), c.aroundFrame);
        EXPECT_EQ(peer.Read(1), Bytes{0x31});
        port.Close();
    }
    EXPECT_TRUE(Logged("WARNING: no kernel RS-485 mode on '" + pty_.driverEnd() +
                           "' (system error 25), RTS is raised and dropped around each frame",
                       "SERIAL"));
}

// Software toggling holds RTS up from the delay before the first byte to the delay after
// the last one.
TEST_F(SerialPortTest, SoftwareToggleKeepsTheDelaysAroundTheFrame)
{
    Peer peer(pty_.peerEnd());
    for (uint32_t delayMs : {8u, 40u}) {
        SCOPED_TRACE(delayMs);
        SerialPortSettings settings;
        settings.rtsMode = kRtsSoftwareToggle;
        settings.delayBeforeMs = delayMs;
        settings.delayAfterMs = delayMs;
        auto device = std::make_unique<LineWatchingDevice>();
        LineWatchingDevice* lines = device.get();
        CSerialPort& port = OpenPort(settings, 1000, std::move(device));
        lines->ClearChanges();
        const Bytes frame = {0x01, 0x06, 0x00, 0x01};
        ASSERT_TRUE(port.BeginSend());
        auto writeStart = SteadyClock::now();
        ASSERT_EQ(port.Write(frame.data(), 4), ZS_OK);
        auto writeEnd = SteadyClock::now();
        ASSERT_TRUE(port.EndSend());
        std::vector<LineWatchingDevice::Change> changes = lines->Changes();
        ASSERT_EQ(changes.size(), 2u);
        EXPECT_EQ(changes[0].what, "RTS on");
        EXPECT_EQ(changes[1].what, "RTS off");
        EXPECT_GE(MsBetween(changes[0].at, writeStart), static_cast<long>(delayMs) - 1);
        EXPECT_GE(MsBetween(writeEnd, changes[1].at), static_cast<long>(delayMs) - 1);
        EXPECT_LT(MsBetween(changes[0].at, changes[1].at), 2 * static_cast<long>(delayMs) + 1000);
        EXPECT_EQ(peer.Read(4), frame);
        port.Close();
    }
}

// With a CTS wait, the frame goes once CTS is up, and is not sent when CTS does not come
// in time; RTS is not left up then.
TEST_F(SerialPortTest, TheCtsWaitLetsTheFrameGoOrSkipsIt)
{
    SerialPortSettings settings;
    settings.rtsMode = kRtsSoftwareToggle;
    settings.waitCts = true;
    settings.ctsTimeoutMs = 150;
    for (int ctsAfterMs : {40, -1}) {
        SCOPED_TRACE(ctsAfterMs);
        auto device = std::make_unique<LineWatchingDevice>();
        device->ctsAfterRtsMs = ctsAfterMs;
        LineWatchingDevice* lines = device.get();
        CSerialPort& port = OpenPort(settings, 1000, std::move(device));
        lines->ClearChanges();
        auto start = SteadyClock::now();
        bool go = port.BeginSend();
        long took = ElapsedMs(start);
        EXPECT_EQ(go, ctsAfterMs >= 0);
        if (go) {
            EXPECT_GE(took, ctsAfterMs);
            EXPECT_LT(took, 150 + 500);
            EXPECT_EQ(lines->Names(), std::vector<std::string>{"RTS on"});
            port.EndSend();
        } else {
            EXPECT_GE(took, 150);
            EXPECT_LT(took, 150 + 1000);
            EXPECT_EQ(lines->Names(), (std::vector<std::string>{"RTS on", "RTS off"}));
            EXPECT_TRUE(Logged("ERROR, no CTS within 150 ms", "SERIAL"));
        }
        port.Close();
    }
}

// Cancelling ends a long read at once, and every later wait of the port.
TEST_F(SerialPortTest, CancelEndsAReadAtOnce)
{
    CSerialPort& port = OpenPort({}, 10000);
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        port.Cancel();
    });
    auto start = SteadyClock::now();
    uint8_t byte = 0;
    EXPECT_EQ(port.Read(&byte, 1, false), ZE_FAIL);
    canceller.join();
    EXPECT_LT(ElapsedMs(start), 2000);
    start = SteadyClock::now();
    EXPECT_EQ(port.Read(&byte, 1, false), ZE_FAIL);
    EXPECT_LT(ElapsedMs(start), 500);
}

// The other side of the line going away (a USB adapter pulled out) hangs the device up: a
// read that waits ends at once, writes fail, and the port says it is lost. Closing does not
// try to put settings back on the vanished device, and opening the device that came back
// under the same name clears the loss.
TEST_F(SerialPortTest, AHungUpDeviceFailsAtOnceAndMarksThePortLost)
{
    CSerialPort& port = OpenPort({}, 10000);
    EXPECT_FALSE(port.IsLost());
    std::thread remover([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pty_.Stop();
    });
    auto start = SteadyClock::now();
    uint8_t byte = 0;
    const int32_t status = port.Read(&byte, 1, false);
    remover.join();
    EXPECT_TRUE(Z_FAILED(status));
    EXPECT_NE(status, ZE_TIMEOUT);
    EXPECT_LT(ElapsedMs(start), 5000);
    EXPECT_TRUE(port.IsLost());
    EXPECT_TRUE(Logged("ERROR, port " + pty_.driverEnd() + " is gone (system error 5)", "SERIAL"));

    const Bytes frame = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
    EXPECT_TRUE(port.BeginSend());
    EXPECT_EQ(port.Write(frame.data(), static_cast<uint32_t>(frame.size())), ZE_FAIL);
    port.EndSend();
    EXPECT_FALSE(LoggedPart("output not sent", "SERIAL"));
    port.Close();
    EXPECT_FALSE(LoggedPart("failed to restore", "SERIAL"));

    ASSERT_TRUE(pty_.Start());
    ASSERT_EQ(port.Open(pty_.driverEnd()), ZS_OK) << port.LastErrorText();
    EXPECT_FALSE(port.IsLost());
    Peer peer(pty_.peerEnd());
    ASSERT_EQ(port.Write(frame.data(), static_cast<uint32_t>(frame.size())), ZS_OK);
    EXPECT_EQ(peer.Read(frame.size()), frame);
}

} // namespace
