// The driver loaded as a host loads it, talking to a slave on loopback over "IO.Type"
// "Ethernet": the settings of such a run, tag reads and writes through drvIO, and the log.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "phys/ethernet_test_support.h"
#include "support/child_process.h"
#include "support/loaded_driver.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace testing_support {

inline const char* const kTcpOperations =
    "[Functions]\n"
    "Function: 1 Read: 3 Write: 16 Type: word Size: 2 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 2 Read: 3 Write: 16 Type: dword Size: 4 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 5 Read: 3 Write: 16 Type: float Size: 4 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 6 Read: 1 Write: 15 Type: bit Size: 0 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 7 Read: 2 Write: 0 Type: bit Size: 0 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 8 Read: 4 Write: 0 Type: word Size: 2 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 9 Read: 3 Write: 6 Type: word Size: 2 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 10 Read: 1 Write: 5 Type: bit Size: 0 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 18 Read: 7 Write: 0 Type: byte Size: 1 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 19 Read: 3 Write: 21 Type: word Size: 2 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 20 Read: 20 Write: 0 Type: word Size: 2 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "[End]\n";

// The parameters of a Modbus TCP client of the loopback port.
inline std::vector<std::pair<std::string, ParameterValue>> TcpSettings(uint16_t port, const std::string& log,
                                                                       const char* address = "127.0.0.1")
{
    return {
        {"IO.Type", std::string("Ethernet")},
        {"IO.Ethernet.MainIP", std::string(address)},
        {"IO.Ethernet.MainPort", static_cast<uint32_t>(port)},
        {"IO.TimeoutMs", 500u},
        {"IO.RecoverEnable", 1},
        {"IO.RecoverPeriodSec", 1u},
        {"IO.Log.Enable", 1},
        {"IO.Log.Filename", log},
        {"ModiconModbus.ModbusMode", 2},
        {"ModiconModbus.Olderaddr", 0},
        {"ModiconModbus.ConfigFile", std::string(kTcpOperations)},
        {"ModiconModbus.DefaultSlaveAddress", 1u},
        {"ModiconModbus.WaitSilenceOnError", 1},
        {"ModiconModbus.EnableErrorHistory", 1},
    };
}

// Waits until something accepts connections on the loopback port.
inline bool WaitForListener(uint16_t port, bool ipv6 = false, int timeoutMs = 10000)
{
    return WaitUntil(
        [&] {
            TestSocket probe;
            return probe.Connect(port, ipv6);
        },
        timeoutMs);
}

class DriverSession {
public:
    DriverSession() = default;
    ~DriverSession() { Stop(); }
    DriverSession(const DriverSession&) = delete;
    DriverSession& operator=(const DriverSession&) = delete;

    bool Loaded() const { return driver_.ok(); }
    std::string LogFile() const { return dir_.File("driver.log"); }
    std::string Log() const { return ReadFile(LogFile()); }
    bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }

    // Starts communication with the parameters; 1 on success, as drvStartComm.
    int16_t Start(const std::vector<std::pair<std::string, ParameterValue>>& parameters)
    {
        Stop();
        settings_ = MakeSettings(parameters);
        driver_.SetSettingsHandle(settings_);
        return driver_.StartComm(0, 0, 0, 0);
    }
    void Stop()
    {
        if (settings_ == 0)
            return;
        driver_.StopComm(0, 0, 0, 0);
        driver_.SetSettingsHandle(0);
        hvRelease(settings_);
        settings_ = 0;
    }

    // Reads count elements of operation op at address n4; empty when the read fails.
    std::vector<double> Read(uint16_t op, uint16_t n4, uint16_t count = 1, uint16_t n1 = 1, uint16_t n3 = 0)
    {
        return ReadNumbers(driver_, op, n4, count, n1, n3);
    }
    // Writes the numbers as elements of operation op at address n4; the result of drvIO.
    int16_t Write(uint16_t op, uint16_t n4, const std::vector<double>& values, uint16_t n1 = 1, uint16_t n3 = 0)
    {
        return WriteNumbers(driver_, op, n4, values, n1, n3);
    }
    // A tag of the physical layer (N1 = -1, N2 = 0): read gives the value or -1.
    int32_t ReadLayerTag(uint16_t n3, uint16_t n4)
    {
        IORequest r = Tag(ZSVC_READ_VALUE, 0xFFFF, 0, n3, n4);
        HVALUE v = hvCreate();
        int32_t x = -1;
        if (driver_.IO(&r, v) != 1 || !hvGetI32(v, &x))
            x = -1;
        hvRelease(v);
        return x;
    }
    int16_t WriteLayerTag(uint16_t n3, uint16_t n4, int32_t value)
    {
        IORequest r = Tag(ZSVC_WRITE_VALUE, 0xFFFF, 0, n3, n4);
        HVALUE v = hvCreate();
        hvSetI32(v, value);
        int16_t result = driver_.IO(&r, v);
        hvRelease(v);
        return result;
    }
    // Reads register n4 until it answers (or the time is up).
    bool WaitReadable(uint16_t n4 = 0, int timeoutMs = 10000)
    {
        return WaitUntil([&] { return !Read(1, n4).empty(); }, timeoutMs);
    }
    // The class of the newest error in the history (emptying it), 0 when there is none.
    int32_t LastErrorClass(std::string* message = nullptr)
    {
        IORequest history = Tag(ZSVC_READ_BLOCK, 0, 9998, 0, 0, 2);
        HVALUE v = hvCreate();
        int32_t last = 0;
        if (driver_.IO(&history, v) == 1) {
            uintptr_t pos = 0;
            for (HVALUE e = hvListFirst(v, &pos); e != 0; e = hvListNext(v, &pos)) {
                hvGetElemI32(e, 0, &last);
                const char* text = nullptr;
                if (message != nullptr && hvGetElemStr(e, 1, &text) && text != nullptr)
                    *message = text;
            }
        }
        hvRelease(v);
        return last;
    }

private:
    TempDir dir_;
    LoadedDriver driver_{MODBUSDRV_PATH};
    HVALUE settings_ = 0;
};

// 1000 + a, ... for the holding registers the slaves hold.
inline std::vector<double> Holding(int first, int count, int base = 1000)
{
    std::vector<double> v;
    for (int i = 0; i < count; ++i)
        v.push_back(base + first + i);
    return v;
}

// What a Modbus TCP slave with holding registers 1000 + address answers to a read of holding
// registers (function 3), with the faults a test asks for: an answer to the previous
// transaction, a length field that does not match, or only the first cut bytes.
struct TcpAnswerFaults {
    bool previousTransaction = false;
    int lengthError = 0;
    size_t cutAfter = 0; // 0: the whole answer
};

inline Bytes AnswerHoldingRead(const Bytes& request, const TcpAnswerFaults& faults = {})
{
    if (request.size() < 12 || request[7] != 0x03)
        return Bytes();
    const uint16_t transaction =
        static_cast<uint16_t>((request[0] << 8 | request[1]) - (faults.previousTransaction ? 1 : 0));
    const uint16_t address = static_cast<uint16_t>(request[8] << 8 | request[9]);
    const uint16_t quantity = static_cast<uint16_t>(request[10] << 8 | request[11]);
    Bytes body = {request[6], 0x03, static_cast<uint8_t>(quantity * 2)};
    for (uint16_t i = 0; i < quantity; ++i) {
        const uint16_t value = static_cast<uint16_t>(1000 + address + i);
        body.push_back(static_cast<uint8_t>(value >> 8));
        body.push_back(static_cast<uint8_t>(value));
    }
    const uint16_t length = static_cast<uint16_t>(static_cast<int>(body.size()) + faults.lengthError);
    Bytes answer = {static_cast<uint8_t>(transaction >> 8), static_cast<uint8_t>(transaction), 0, 0,
                    static_cast<uint8_t>(length >> 8),      static_cast<uint8_t>(length)};
    answer.insert(answer.end(), body.begin(), body.end());
    if (faults.cutAfter > 0 && faults.cutAfter < answer.size())
        answer.resize(faults.cutAfter);
    return answer;
}

} // namespace testing_support
