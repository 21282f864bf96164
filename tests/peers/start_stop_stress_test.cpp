// Start, stop, going online and offline, binding new settings and releasing driver objects,
// from many host threads at once while others read and write through every kind of channel
// against mbsim. Nothing may crash, hang or return a wrong value as success, and the driver
// must work normally once the storm is over.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/loaded_driver.h"
#include "support/temp_dir.h"

using namespace testing_support;

namespace {

constexpr const char* kOperations =
    "[Functions]\n"
    "Function: 1 Read: 3 Write: 16 Type: word Size: 2 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "[End]\n";
constexpr double kRegister1 = 4321;
// Hard limit for the whole storm: a deadlock shows as a failure, not as a hung test run.
constexpr auto kStormLimit = std::chrono::seconds(90);

enum class Channel { Tcp, Udp, Rtu, Ascii };

struct ChannelCase {
    const char* name;
    Channel channel;
};

void PrintTo(const ChannelCase& c, std::ostream* out) { *out << c.name; }

// mbsim serving slave 1 with holding register 1 = 4321 on the channel; empty endpoint on failure.
struct Slave {
    ChildProcess process;
    std::string endpoint; // "127.0.0.1:PORT" or a pty path

    bool Start(Channel channel)
    {
        std::vector<std::string> args = {MBSIM_PATH};
        switch (channel) {
        case Channel::Tcp:
            args.insert(args.end(), {"--tcp", "0"});
            break;
        case Channel::Udp:
            args.insert(args.end(), {"--udp", "0"});
            break;
        case Channel::Rtu:
            args.insert(args.end(), {"--pty"});
            break;
        case Channel::Ascii:
            args.insert(args.end(), {"--pty", "--framing", "ascii"});
            break;
        }
        args.insert(args.end(), {"--set", "hr:1:1=4321", "--set", "hr:1:2-20=0"});
        if (!process.Start(args))
            return false;
        const std::string& said = process.Said();
        for (const char* prefix : {"tcp ", "udp ", "pty "}) {
            size_t at = said.find(prefix);
            if (at == std::string::npos)
                continue;
            at += 4;
            size_t end = said.find_first_of(" \r\n", at);
            endpoint = said.substr(at, end == std::string::npos ? std::string::npos : end - at);
            return !endpoint.empty();
        }
        return false;
    }
};

std::vector<std::pair<std::string, ParameterValue>> Settings(Channel channel, const std::string& endpoint,
                                                             const std::string& log)
{
    std::vector<std::pair<std::string, ParameterValue>> s = {
        {"IO.TimeoutMs", 300u},
        {"IO.RecoverEnable", 1},
        {"IO.RecoverPeriodSec", 0u},
        {"IO.Log.Enable", 1},
        {"IO.Log.Filename", log},
        {"ModiconModbus.Olderaddr", 0},
        {"ModiconModbus.ConfigFile", std::string(kOperations)},
        {"ModiconModbus.WaitSilenceOnError", 1},
        {"ModiconModbus.EnableErrorHistory", 1},
    };
    if (channel == Channel::Tcp || channel == Channel::Udp) {
        const size_t colon = endpoint.rfind(':');
        s.push_back({"IO.Type", std::string("Ethernet")});
        s.push_back({"IO.Ethernet.MainIP", endpoint.substr(0, colon)});
        s.push_back({"IO.Ethernet.MainPort", static_cast<uint32_t>(std::stoul(endpoint.substr(colon + 1)))});
        s.push_back({"IO.Ethernet.Transport", std::string(channel == Channel::Udp ? "UDP" : "TCP")});
        s.push_back({"ModiconModbus.ModbusMode", 2});
    } else {
        s.push_back({"IO.Type", std::string("Serial")});
        s.push_back({"IO.Serial.Device", endpoint});
        s.push_back({"ModiconModbus.ModbusMode", channel == Channel::Ascii ? 1 : 0});
    }
    return s;
}

// What the readers and writers saw.
struct Tally {
    std::atomic<int> reads{0}, goodReads{0}, wrongValues{0}, writes{0}, goodWrites{0};
};

// One read of register 1 through io; a successful read must carry the slave's value.
void ReadOnce(const std::function<int16_t(IORequest*, HVALUE)>& io, Tally& tally)
{
    IORequest r = Tag(ZSVC_READ_VALUE, 1, 1, 0, 1);
    HVALUE v = hvCreate();
    tally.reads++;
    if (io(&r, v) == 1) {
        double x = NAN;
        hvGetElemR64(v, 0, &x);
        if (x == kRegister1)
            tally.goodReads++;
        else
            tally.wrongValues++;
    }
    hvRelease(v);
}

void WriteOnce(const std::function<int16_t(IORequest*, HVALUE)>& io, Tally& tally, int i)
{
    IORequest r = Tag(ZSVC_WRITE_VALUE, 1, 1, 0, static_cast<uint16_t>(2 + i % 10));
    HVALUE v = hvCreate();
    hvSetU16(v, static_cast<uint16_t>(i));
    tally.writes++;
    if (io(&r, v) == 1)
        tally.goodWrites++;
    hvRelease(v);
}

// Threads that run against the driver; Join fails (and ends the process, since a thread
// stuck in the driver cannot be joined) when they are not done within the limit.
class Storm {
public:
    void Add(std::function<void()> body)
    {
        running_++;
        threads_.emplace_back([body, this] {
            body();
            running_--;
        });
    }
    void Join()
    {
        const auto deadline = std::chrono::steady_clock::now() + kStormLimit;
        while (running_.load() > 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "storm did not end within %lld s: %d threads still in the driver\n",
                             static_cast<long long>(kStormLimit.count()), running_.load());
                std::_Exit(3);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (std::thread& t : threads_)
            t.join();
        threads_.clear();
    }

private:
    std::atomic<int> running_{0};
    std::vector<std::thread> threads_;
};

// mbsim on the channel of the case, the settings for it and the driver loaded as a host loads it.
class StartStopConcurrent : public ::testing::TestWithParam<ChannelCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(slave_.Start(GetParam().channel)) << slave_.process.Said();
        parameters_ = Settings(GetParam().channel, slave_.endpoint, dir_.File("driver.log"));
        ASSERT_TRUE(driver_.ok());
    }

    Slave slave_;
    TempDir dir_;
    std::vector<std::pair<std::string, ParameterValue>> parameters_;
    LoadedDriver driver_{MODBUSDRV_PATH};
};

// Through the exports: readers and a writer against two stoppers, a starter, an online
// toggler and a settings rebinder, each for a fixed count.
TEST_P(StartStopConcurrent, RequestsRaceStartStopOnlineAndSettings)
{
    LoadedDriver& driver = driver_;
    const auto& parameters = parameters_;
    HVALUE settings = MakeSettings(parameters);
    driver.SetSettingsHandle(settings);
    ASSERT_EQ(driver.StartComm(0, 0, 0, 0), 1);

    const auto io = [&](IORequest* r, HVALUE v) { return driver.IO(r, v); };
    Tally tally;
    std::atomic<bool> controlling{true};
    Storm storm;
    const auto spawn = [&](std::function<void()> body) { storm.Add(std::move(body)); };
    constexpr int kCycles = 40;
    for (int t = 0; t < 3; ++t)
        spawn([&] {
            while (controlling)
                ReadOnce(io, tally);
        });
    spawn([&] {
        for (int i = 0; controlling; ++i)
            WriteOnce(io, tally, i);
    });
    std::atomic<int> controllers{0};
    const auto control = [&](std::function<void(int)> step) {
        controllers++;
        spawn([&, step] {
            for (int i = 0; i < kCycles; ++i) {
                step(i);
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
            if (--controllers == 0)
                controlling = false;
        });
    };
    control([&](int) { driver.StopComm(0, 0, 0, 0); });
    control([&](int) { driver.StopComm(0, 0, 0, 0); });
    control([&](int) { driver.StartComm(0, 0, 0, 0); });
    control([&](int i) {
        IORequest r = Tag(ZSVC_WRITE_VALUE, 0xFFFF, 0, 0, 4);
        HVALUE v = hvCreate();
        hvSetI32(v, i % 2);
        driver.IO(&r, v);
        hvRelease(v);
    });
    std::mutex settingsLock;
    std::vector<HVALUE> bound;
    control([&](int) {
        HVALUE next = MakeSettings(parameters);
        driver.SetSettingsHandle(next);
        std::lock_guard<std::mutex> guard(settingsLock);
        bound.push_back(next);
    });
    storm.Join();

    EXPECT_GT(tally.reads.load(), 0);
    EXPECT_EQ(tally.wrongValues.load(), 0);

    // After the storm the driver starts and serves as if nothing had happened.
    ASSERT_EQ(driver.StartComm(0, 0, 0, 0), 1);
    Tally after;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (after.goodReads.load() == 0 && std::chrono::steady_clock::now() < until)
        ReadOnce(io, after);
    EXPECT_EQ(after.goodReads.load(), 1);
    EXPECT_EQ(after.wrongValues.load(), 0);
    Tally written;
    WriteOnce(io, written, 3);
    EXPECT_EQ(written.goodWrites.load(), 1);
    EXPECT_EQ(driver.StopComm(0, 0, 0, 0), 1);
    EXPECT_EQ(driver.StopComm(0, 0, 0, 0), 1);
    driver.SetSettingsHandle(0);
    hvRelease(settings);
    for (HVALUE h : bound)
        hvRelease(h);
}

// Through driver objects of their own: one thread makes objects, starts them, hands them to
// readers and shuts them down and lets them go while the readers still use them.
TEST_P(StartStopConcurrent, DriverObjectsReleasedUnderReaders)
{
    LoadedDriver& driver = driver_;
    const auto& parameters = parameters_;
    using CreateFn = int32_t (*)(IUnknown*, IIODriverInstance**);
    auto create = reinterpret_cast<CreateFn>(dlsym(driver.handle, "drvCreateDriverInstance"));
    ASSERT_NE(create, nullptr);

    std::mutex currentLock;
    IIODriverInstance* current = nullptr;
    // The readers take their own reference on the current object for each read.
    const auto io = [&](IORequest* r, HVALUE v) -> int16_t {
        IIODriverInstance* object = nullptr;
        {
            std::lock_guard<std::mutex> guard(currentLock);
            object = current;
            if (object != nullptr)
                object->AddRef();
        }
        if (object == nullptr)
            return -1;
        int32_t status = object->IO(r, v);
        object->Release();
        return Z_SUCCEEDED(status) ? 1 : -1;
    };
    Tally tally;
    std::atomic<bool> creating{true};
    std::atomic<int> started{0};
    Storm storm;
    const auto spawn = [&](std::function<void()> body) { storm.Add(std::move(body)); };
    for (int t = 0; t < 3; ++t)
        spawn([&] {
            while (creating)
                ReadOnce(io, tally);
        });
    spawn([&] {
        for (int i = 0; i < 8; ++i) {
            IIODriverInstance* object = nullptr;
            if (create(nullptr, &object) != 1 || object == nullptr)
                break;
            HVALUE settings = MakeSettings(parameters);
            object->SetSettingsHandle(settings);
            if (Z_SUCCEEDED(object->StartComm(0, 0, 0, 0)))
                started++;
            IIODriverInstance* previous = nullptr;
            {
                std::lock_guard<std::mutex> guard(currentLock);
                previous = current;
                current = object;
            }
            if (previous != nullptr) {
                previous->Shutdown();
                previous->Release();
            }
            hvRelease(settings);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        IIODriverInstance* last = nullptr;
        {
            std::lock_guard<std::mutex> guard(currentLock);
            last = current;
            current = nullptr;
        }
        if (last != nullptr) {
            last->Shutdown();
            last->Release();
        }
        creating = false;
    });
    storm.Join();

    EXPECT_EQ(started.load(), 8);
    EXPECT_GT(tally.goodReads.load(), 0);
    EXPECT_EQ(tally.wrongValues.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Channels, StartStopConcurrent,
                         ::testing::Values(ChannelCase{"Tcp", Channel::Tcp}, ChannelCase{"Udp", Channel::Udp},
                                           ChannelCase{"Rtu", Channel::Rtu}, ChannelCase{"Ascii", Channel::Ascii}),
                         [](const ::testing::TestParamInfo<ChannelCase>& info) { return info.param.name; });

} // namespace
