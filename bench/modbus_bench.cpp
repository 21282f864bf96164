// Time per transaction of the driver, read through drvIO as a host reads tags, against the
// client of libmodbus, both asking the same libmodbus slave on loopback (Modbus TCP) and on a
// pseudo-terminal pair (RTU). The four kinds of batches run interleaved, round after round,
// so that a change of machine load hits every kind alike.
//
//   modbus_bench [--rounds N] [--batch M] [--no-rtu] [--callgrind]
//
// --callgrind also counts the instructions per 1-register TCP transaction of each side with
// valgrind's callgrind (the whole process, every thread).
#include <fcntl.h>
#include <modbus/modbus.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "phys/ethernet_test_support.h"
#include "support/child_process.h"
#include "support/loaded_driver.h"
#include "support/pty_pair.h"
#include "support/run_process.h"

using namespace testing_support;

namespace {

// Defaults of the command line; main keeps rounds at least 1 and batch at least 4, so RunRtu's
// batch / 4 is at least 1.
struct Options {
    int rounds = 15;
    int batch = 200;
    bool rtu = true;
    bool callgrind = false;
};

using Clock = std::chrono::steady_clock;

// Takes a copy, sorts it and returns the middle value, or the mean of the two middle ones: {3, 1,
// 4, 2} sorts to 1 2 3 4 and gives 2.5. An empty series gives NAN, which prints as nan.
double Median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The operation table, handed whole to the driver as the ModiconModbus.ConfigFile setting in
// DriverClient::Start.
const char* const kOperations =
    "[Functions]\n"
    "Function: 1 Read: 3 Write: 16 Type: word Size: 2 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "[End]\n";

// The driver loaded as a host loads it. It is never unloaded: a pool thread may still be on
// its way back to the pool when drvStopComm returns.
LoadedDriver& Driver()
{
    static LoadedDriver* driver = new LoadedDriver(MODBUSDRV_PATH);
    return *driver;
}

// A driver channel built from settings. Start makes its settings the settings handle of the one
// shared Driver(), and every read goes through that same driver; the runs here have only one
// DriverClient started at a time.
class DriverClient {
public:
    // Modbus TCP on the loopback port, or RTU on the serial device.
    bool Start(uint16_t port, const std::string& device = std::string())
    {
        // Settings for both links: a 1000 ms timeout, matching the 1 s response timeout given to
        // libmodbus, and slave address 1, the address the RTU slave is started with.
        std::vector<std::pair<std::string, ParameterValue>> p = {
            {"IO.TimeoutMs", 1000u},
            {"IO.RecoverEnable", 1},
            {"IO.Log.Enable", 0},
            {"ModiconModbus.Olderaddr", 0},
            {"ModiconModbus.ConfigFile", std::string(kOperations)},
            {"ModiconModbus.DefaultSlaveAddress", 1u},
        };
        if (device.empty()) {
            p.insert(p.end(), {{"IO.Type", std::string("Ethernet")},
                               {"IO.Ethernet.MainIP", std::string("127.0.0.1")},
                               {"IO.Ethernet.MainPort", static_cast<uint32_t>(port)},
                               {"ModiconModbus.ModbusMode", 2}});
        } else {
            p.insert(p.end(), {{"IO.Type", std::string("Serial")},
                               {"IO.Serial.Device", device},
                               {"IO.Serial.Baudrate", 19200u},
                               {"ModiconModbus.ModbusMode", 0}});
        }
        settings_ = MakeSettings(p);
        Driver().SetSettingsHandle(settings_);
        // StartComm reports success as 1.
        return Driver().StartComm(0, 0, 0, 0) == 1;
    }
    void Stop()
    {
        // settings_ is 0 until a Start, so Stop does nothing before one or on a second call; the
        // handle is released only after communication has stopped and the driver's handle is
        // cleared.
        if (settings_ == 0)
            return;
        Driver().StopComm(0, 0, 0, 0);
        Driver().SetSettingsHandle(0);
        hvRelease(settings_);
        settings_ = 0;
    }
    ~DriverClient() { Stop(); }
    // Reads count holding registers from 0; false when the read fails or the values are wrong.
    bool Read(uint16_t count)
    {
        // A single register is read as a value, more than one as a block.
        IORequest r = Tag(count == 1 ? ZSVC_READ_VALUE : ZSVC_READ_BLOCK, 1, 1, 0, 0, count);
        HVALUE v = hvCreate();
        bool ok = Driver().IO(&r, v) == 1 && hvGetCount(v) == count;
        uint32_t last = 0;
        // The check takes register i to hold 1000 + i, so the last of count registers must be 1000
        // + count - 1, which is 1124 for 125.
        ok = ok && hvGetElemU32(v, static_cast<uint16_t>(count - 1), &last) && last == 1000u + count - 1;
        hvRelease(v);
        return ok;
    }

private:
    HVALUE settings_ = 0;
};

class LibmodbusClient {
public:
    bool StartTcp(uint16_t port)
    {
        // modbus_new_tcp may return null; Connect then fails.
        ctx_ = modbus_new_tcp("127.0.0.1", port);
        return Connect();
    }
    bool StartRtu(const std::string& device)
    {
        ctx_ = modbus_new_rtu(device.c_str(), 19200, 'N', 8, 1);
        if (ctx_ != nullptr)
            modbus_set_slave(ctx_, 1);
        return Connect();
    }
    void Stop()
    {
        if (ctx_ == nullptr)
            return;
        modbus_close(ctx_);
        modbus_free(ctx_);
        ctx_ = nullptr;
    }
    ~LibmodbusClient() { Stop(); }
    bool Read(uint16_t count)
    {
        // Room for 125 registers, the most one Modbus read may ask for; the callers here pass 1 or
        // 125.
        uint16_t values[125];
        return modbus_read_registers(ctx_, 0, count, values) == count && values[count - 1] == 1000u + count - 1;
    }

private:
    bool Connect()
    {
        if (ctx_ == nullptr)
            return false;
        // A 1 s response timeout, the same as the driver's IO.TimeoutMs.
        modbus_set_response_timeout(ctx_, 1, 0);
        return modbus_connect(ctx_) == 0;
    }
    modbus_t* ctx_ = nullptr;
};

// The failures of both sides go into the one counter of a series.
struct Series {
    const char* name;
    std::vector<double> driverUs;
    std::vector<double> libmodbusUs;
    int failures = 0;
};

// Runs a batch of reads, adding the time of each one to out (microseconds).
template <class Client> void Batch(Client& client, uint16_t count, int n, std::vector<double>& out, int& failures)
{
    for (int i = 0; i < n; ++i) {
        const auto start = Clock::now();
        const bool ok = client.Read(count);
        const auto end = Clock::now();
        if (!ok) {
            ++failures;
            continue;
        }
        out.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
}

bool StartSlave(ChildProcess& slave, const std::vector<std::string>& args) { return slave.Start(args); }

// Both clients stay connected to one slave for the whole run. The 50 reads of each side before the
// rounds go into warm and are dropped. Each round then runs the four kinds of batches in a fixed
// order, so with the defaults each side gets 15 × 200 = 3000 samples per series.
int RunTcp(const Options& o, Series& one, Series& many)
{
    const uint16_t port = FreePort();
    ChildProcess slave;
    if (!StartSlave(slave, {LIBMODBUS_SLAVE, "tcp", std::to_string(port)})) {
        std::fprintf(stderr, "the libmodbus TCP slave did not start\n");
        return 1;
    }
    DriverClient driver;
    LibmodbusClient libmodbus;
    if (!driver.Start(port) || !libmodbus.StartTcp(port)) {
        std::fprintf(stderr, "cannot connect to the TCP slave\n");
        return 1;
    }
    std::vector<double> warm;
    int ignored = 0;
    Batch(driver, 1, 50, warm, ignored);
    Batch(libmodbus, 1, 50, warm, ignored);
    for (int r = 0; r < o.rounds; ++r) {
        Batch(driver, 1, o.batch, one.driverUs, one.failures);
        Batch(libmodbus, 1, o.batch, one.libmodbusUs, one.failures);
        Batch(driver, 125, o.batch, many.driverUs, many.failures);
        Batch(libmodbus, 125, o.batch, many.libmodbusUs, many.failures);
    }
    return 0;
}

// RTU: the driver and libmodbus take turns on the same line, each opening it for its batch.
int RunRtu(const Options& o, Series& one, Series& many)
{
    // The slave serves the peer end of the pty; both clients open the driver end in turn.
    PtyPair pty;
    ChildProcess slave;
    if (!pty.Start() || !StartSlave(slave, {LIBMODBUS_SLAVE, "rtu", pty.peerEnd(), "1"})) {
        std::fprintf(stderr, "the libmodbus RTU slave did not start\n");
        return 1;
    }
    // Each side opens the line in its own block, so its destructor closes the line before the
    // other side opens it.
    for (int r = 0; r < o.rounds; ++r) {
        for (uint16_t count : {uint16_t{1}, uint16_t{125}}) {
            Series& s = count == 1 ? one : many;
            {
                DriverClient driver;
                if (!driver.Start(0, pty.driverEnd())) {
                    std::fprintf(stderr, "the driver cannot open %s\n", pty.driverEnd().c_str());
                    return 1;
                }
                std::vector<double> warm;
                int ignored = 0;
                Batch(driver, count, 5, warm, ignored);
                // A quarter of the batch after 5 untimed reads: with the default 200, that is 50
                // timed reads per side, count and round.
                Batch(driver, count, o.batch / 4, s.driverUs, s.failures);
            }
            {
                LibmodbusClient libmodbus;
                if (!libmodbus.StartRtu(pty.driverEnd())) {
                    std::fprintf(stderr, "libmodbus cannot open %s\n", pty.driverEnd().c_str());
                    return 1;
                }
                std::vector<double> warm;
                int ignored = 0;
                Batch(libmodbus, count, 5, warm, ignored);
                Batch(libmodbus, count, o.batch / 4, s.libmodbusUs, s.failures);
            }
        }
    }
    return 0;
}

void Print(const Series& s)
{
    const double d = Median(s.driverUs), l = Median(s.libmodbusUs);
    // The ratio is driver time over libmodbus time, so below 1 means the driver took less; samples
    // counts both sides together.
    std::printf("%-26s %10.1f %12.1f %8.2f %8zu %6d\n", s.name, d, l, d / l, s.driverUs.size() + s.libmodbusUs.size(),
                s.failures);
}

// One side alone for the instruction count: n TCP reads of count registers after a warm-up.
int CountOnly(const std::string& side, uint16_t port, int n, uint16_t count)
{
    std::vector<double> times;
    int failures = 0;
    if (side == "driver") {
        DriverClient driver;
        if (!driver.Start(port))
            return 1;
        Batch(driver, count, 20, times, failures);
        Batch(driver, count, n, times, failures);
    } else {
        LibmodbusClient libmodbus;
        if (!libmodbus.StartTcp(port))
            return 1;
        Batch(libmodbus, count, 20, times, failures);
        Batch(libmodbus, count, n, times, failures);
    }
    return failures == 0 ? 0 : 1;
}

// The instructions that callgrind counted in the whole run ("Collected : n"), or 0.
double CallgrindInstructions(const std::string& self, const std::string& side, uint16_t port, int n)
{
    // mkstemp only reserves a unique name for callgrind's output file, which is removed
    // afterwards, since only the summary callgrind prints on stderr is read.
    char out[] = "/tmp/modbus_bench_callgrind_XXXXXX";
    int fd = mkstemp(out);
    if (fd < 0)
        return 0;
    close(fd);
    // On one processor the driver's short spins are off: the count is the work, not the waiting.
    ProcessResult r = RunProcess("/usr/bin/taskset", {"-c", "0", "/usr/bin/valgrind", "--tool=callgrind",
                                                      std::string("--callgrind-out-file=") + out, self, "--count-only",
                                                      side, std::to_string(port), std::to_string(n)});
    unlink(out);
    const std::string key = "Collected : ";
    size_t at = r.err.find(key);
    if (r.exitCode != 0 || at == std::string::npos) {
        std::fprintf(stderr, "callgrind run of %s failed (exit %d)\n", side.c_str(), r.exitCode);
        return 0;
    }
    // strtod reads the number that follows the key.
    return std::strtod(r.err.c_str() + at + key.size(), nullptr);
}

void RunCallgrind(const std::string& self)
{
    const uint16_t port = FreePort();
    ChildProcess slave;
    if (!StartSlave(slave, {LIBMODBUS_SLAVE, "tcp", std::to_string(port)})) {
        std::fprintf(stderr, "the libmodbus TCP slave did not start\n");
        return;
    }
    // The difference of two runs leaves out start-up, connection and warm-up.
    const int small = 200, large = 1200;
    double perTransaction[2] = {0, 0};
    const char* sides[2] = {"driver", "libmodbus"};
    for (int i = 0; i < 2; ++i) {
        const double a = CallgrindInstructions(self, sides[i], port, small);
        const double b = CallgrindInstructions(self, sides[i], port, large);
        // Example: 4,000,000 instructions for 200 reads and 14,000,000 for 1200 give (14,000,000 -
        // 4,000,000) / 1000 = 10,000 per read. A failed run at either size makes that side NAN,
        // and the ratio with it.
        perTransaction[i] = a > 0 && b > 0 ? (b - a) / (large - small) : NAN;
    }
    std::printf("\ninstructions per 1-register TCP read (callgrind, all threads of the client):\n");
    std::printf("  driver    %10.0f\n  libmodbus %10.0f\n  ratio     %10.2f\n", perTransaction[0], perTransaction[1],
                perTransaction[0] / perTransaction[1]);
}

} // namespace

int main(int argc, char** argv)
{
    // Every mode stops here when the driver cannot be loaded, --count-only for libmodbus included;
    // dlerror gives the loader's message.
    if (!Driver().ok()) {
        std::fprintf(stderr, "cannot load %s: %s\n", MODBUSDRV_PATH, dlerror());
        return 1;
    }
    // The form the callgrind child is started with: --count-only SIDE PORT N [COUNT], where COUNT
    // is clamped to 1..125 and is 1 when absent.
    if (argc >= 5 && std::strcmp(argv[1], "--count-only") == 0)
        return CountOnly(argv[2], static_cast<uint16_t>(std::atoi(argv[3])), std::atoi(argv[4]),
                         static_cast<uint16_t>(argc > 5 ? std::clamp(std::atoi(argv[5]), 1, 125) : 1));
    Options o;
    for (int i = 1; i < argc; ++i) {
        // rounds is raised to at least 1 and batch to at least 4; any other argument prints the
        // usage and exits with 2.
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            o.rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--batch") == 0 && i + 1 < argc)
            o.batch = std::max(4, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--no-rtu") == 0)
            o.rtu = false;
        else if (std::strcmp(argv[i], "--callgrind") == 0)
            o.callgrind = true;
        else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--batch M] [--no-rtu] [--callgrind]\n", argv[0]);
            return 2;
        }
    }
    Series tcpOne{"(a) TCP, 1 register", {}, {}, 0}, tcpMany{"(b) TCP, 125 registers", {}, {}, 0};
    // Both RTU rows carry the (c) label.
    Series rtuOne{"(c) RTU, 1 register", {}, {}, 0}, rtuMany{"(c) RTU, 125 registers", {}, {}, 0};
    // TCP always runs and RTU only without --no-rtu; either one failing ends the program with 1
    // before anything is printed.
    if (RunTcp(o, tcpOne, tcpMany) != 0)
        return 1;
    if (o.rtu && RunRtu(o, rtuOne, rtuMany) != 0)
        return 1;
    std::printf("median time per transaction, microseconds (%d rounds of %d)\n", o.rounds, o.batch);
    std::printf("%-26s %10s %12s %8s %8s %6s\n", "", "driver", "libmodbus", "ratio", "samples", "failed");
    Print(tcpOne);
    Print(tcpMany);
    if (o.rtu) {
        Print(rtuOne);
        Print(rtuMany);
    }
    if (o.callgrind)
        RunCallgrind(argv[0]);
    return 0;
}
