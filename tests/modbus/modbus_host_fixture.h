// A Modbus host on a scripted channel whose slave answers every RTU request: registers
// hold 7 (or their own address), coils and inputs are on, writes are confirmed.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "modbus/modbus_factory.h"
#include "modbus/modbus_host.h"
#include "modbus_fixture.h"
#include "types/user_types_compiler.h"

namespace testing_support {

// A Modbus host whose channel is a scripted one answering every frame with answer().
class ScriptedModbusHost : public CModbusHost {
public:
    using CModbusHost::CModbusHost;
    // Called with each frame the host sends and returns the reply bytes; the layer's responder
    // reads this field at every frame, so a test may replace it after Make, and setting it to
    // nullptr makes the slave send nothing.
    std::function<Bytes(const Bytes&)> answer;
    // Stays null until the host builds its channel in CreatePhysicalLayer; tests use it to feed
    // stray bytes, check what is pending or make sends fail.
    ScriptedLayer* layer = nullptr;

protected:
    ~ScriptedModbusHost() override = default;
    // Builds the scripted layer, links its responder to answer, then hands it to
    // StartPhysicalLayer, whose result is returned as is.
    int32_t CreatePhysicalLayer(CPhysicalLayer** out) override
    {
        layer = new ScriptedLayer(Globals(), this, Store());
        // Captures this rather than a copy of answer, so a later change to answer takes effect on
        // the next frame; with answer empty the reply is empty.
        layer->responder = [this](const Bytes& frame) { return answer ? answer(frame) : Bytes{}; };
        return StartPhysicalLayer(layer, out);
    }
};

// Each Function line pairs an operation number, the N2 of a request, with the Modbus function
// codes used to read and write it and a data type; operations 13 and 14 use the user types P and T
// compiled from kHostUserTypes.
inline const char* const kHostOperations =
    "[Functions]\n"
    "Function: 1 Read: 3 Write: 16 Type: word Size: 2 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 2 Read: 3 Write: 16 Type: byte Size: 1 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 3 Read: 3 Write: 16 Type: word Size: 2 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0 "
    "UseBitMask: 1\n"
    "Function: 4 Read: 1 Write: 15 Type: bit Size: 0 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0 "
    "UseBitMask: 1\n"
    "Function: 5 Read: 3 Write: 16 Type: float Size: 4 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 6 Read: 1 Write: 15 Type: bit Size: 0 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 7 Read: 7 Write: 0 Type: byte Size: 1 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 8 Read: 0 Write: 16 Type: word Size: 2 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 9 Read: 66 Write: 0 Type: GE_events Size: 0 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 10 Read: 67 Write: 0 Type: SP_events Size: 0 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 11 Read: 68 Write: 0 Type: word Size: 2 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 12 Read: 3 Write: 0 Type: word Size: 2 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0 "
    "UseBitMask: 1\n"
    "Function: 13 Read: 3 Write: 16 Type: P Size: 0 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 14 Read: 3 Write: 16 Type: T Size: 0 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "[End]\n";

// Two structures of 3 and 4 registers with two elements each; T begins with its timestamp.
inline const char* const kHostUserTypes = "struct P { word a; dword b; }\n"
                                          "struct T { timestamp = UTC32; word a; word b; }\n";

// The answer of a slave that holds 7 in every register and has every coil and input on.
inline Bytes SlaveAnswer(const Bytes& frame)
{
    // An RTU request is at least 8 bytes (slave, function, two of address, two of quantity or
    // value, two of CRC); anything shorter gets no answer.
    if (frame.size() < 8)
        return {};
    const uint8_t function = frame[1];
    // Quantity is big-endian in bytes 4 and 5; for single writes (5, 6) these bytes are the value
    // instead, but those requests are only echoed.
    const unsigned quantity = (frame[4] << 8) | frame[5];
    Bytes a = {frame[0], function};
    if (function == 3 || function == 4) {
        // The byte count is two per register: a read of 3 registers gets 6, then 00 07 three
        // times.
        a.push_back(static_cast<uint8_t>(quantity * 2));
        for (unsigned i = 0; i < quantity; ++i)
            a.insert(a.end(), {0x00, 0x07});
    } else if (function == 1 || function == 2) {
        // Eight bits to a byte, rounded up: 10 coils give a count of 2 and two bytes of 0xFF.
        a.push_back(static_cast<uint8_t>((quantity + 7) / 8));
        a.insert(a.end(), (quantity + 7) / 8, 0xFF);
    } else if (function == 5 || function == 6 || function == 15 || function == 16) {
        // A write is confirmed by echoing slave, function, address and quantity or value; WithCrc
        // then appends a fresh CRC.
        a.assign(frame.begin(), frame.begin() + 6);
    } else {
        // Any other function code, such as 7 or 66 to 68 in kHostOperations, gets an empty reply.
        return {};
    }
    return WithCrc(a);
}

// The same slave, but each register holds its own address, so that data read from the wrong
// place shows.
inline Bytes NumberedSlaveAnswer(const Bytes& frame)
{
    // Only register reads (3 and 4) are numbered; everything else, including short frames, is
    // answered as SlaveAnswer would.
    if (frame.size() < 8 || (frame[1] != 3 && frame[1] != 4))
        return SlaveAnswer(frame);
    const unsigned start = (frame[2] << 8) | frame[3];
    const unsigned quantity = (frame[4] << 8) | frame[5];
    Bytes a = {frame[0], frame[1], static_cast<uint8_t>(quantity * 2)};
    for (unsigned i = 0; i < quantity; ++i)
        a.insert(a.end(), {static_cast<uint8_t>((start + i) >> 8), static_cast<uint8_t>(start + i)});
    return WithCrc(a);
}

class ModbusHostTest : public ::testing::Test {
protected:
    // The host is released before the factory; a test may create either, both or neither.
    void TearDown() override
    {
        ReleaseHost();
        if (factory_ != nullptr)
            factory_->Release();
    }
    void ReleaseHost()
    {
        if (host_ != nullptr) {
            // The host goes offline before its last reference is released.
            host_->GoOffline();
            host_->Release();
            host_ = nullptr;
        }
        // Cleared with the host, so the frames a test sees belong only to the host made by the
        // latest Make.
        frames_.clear();
    }
    // A host with these parameters, initialised and online (replacing the current one).
    void Make(const std::map<std::string, uint32_t>& flags, uint32_t mode = 0)
    {
        ReleaseHost();
        CConfigData store(log_.globals());
        // The store is set up to log through log_, so Count and log_.Contains can see the host's
        // DRIVER messages.
        log_.KeepLogging(store);
        store.SetText("IO.Type", "Serial");
        store.SetNumber("IO.RecoverEnable", 1);
        store.SetNumber("IO.TimeoutMs", 100);
        store.SetFlag("ModiconModbus.ModbusMode", static_cast<int32_t>(mode));
        // The config file entry holds the operation table's text itself.
        store.SetText("ModiconModbus.ConfigFile", kHostOperations);
        // Applied after the defaults above, so a test's flags can override any of them, ModbusMode
        // included.
        for (const auto& [name, value] : flags)
            store.SetFlag(name.c_str(), static_cast<int32_t>(value));
        HVALUE settings = hvCreate();
        store.SaveToSettings(settings);
        host_ = new ScriptedModbusHost(nullptr, log_.globals(), settings);
        hvRelease(settings);
        // The order is framing layer, user types, then operations; the operation table names the
        // types P and T, so it loads after they are compiled.
        ASSERT_EQ(host_->CreateModbusLayer(), ZS_OK);
        DriverDataTypes::UserTypesError typesError;
        ASSERT_EQ(DriverDataTypes::CompileUserTypes(log_.globals(), kHostUserTypes, typesError), ZS_OK)
            << typesError.message;
        ASSERT_EQ(log_.globals()->Operations().Load(log_.globals(), kHostOperations, false), ZS_OK);
        if (host_->ErrorHistoryEnabled()) {
            ASSERT_EQ(host_->CreateErrorHistory(), ZS_OK);
        }
        // The recording responder goes in only after setup, so frames_ holds just the frames sent
        // from going online onward.
        host_->answer = [this](const Bytes& frame) {
            frames_.push_back(frame);
            return SlaveAnswer(frame);
        };
        ASSERT_EQ(host_->GoOnline(true), ZS_OK);
        // Make fails the test if the channel does not report connected within WaitUntil's limit.
        ASSERT_TRUE(WaitUntil([&] { return host_->IsConnected(); }));
    }
    // With count 1 the request is a single value read, otherwise a block of count elements; n1, n2
    // and n4 are passed through unchanged.
    int32_t Read(uint16_t n1, uint16_t n2, uint16_t n4, HVALUE v, uint16_t count = 1)
    {
        IORequest r{};
        r.version = 6;
        r.service = count == 1 ? ZSVC_READ_VALUE : ZSVC_READ_BLOCK;
        r.count = r.blockSize = count;
        r.n1 = n1, r.n2 = n2, r.n4 = n4;
        return host_->Read(&r, v);
    }
    size_t Count(const std::string& message) const
    {
        size_t n = 0;
        // Counts exact matches only; a message with extra text does not count.
        for (const std::string& m : log_.Messages("DRIVER"))
            n += m == message ? 1 : 0;
        return n;
    }
    // The DRIVER messages logged after the first `from` ones.
    std::vector<std::string> DriverMessagesAfter(size_t from) const
    {
        std::vector<std::string> all = log_.Messages("DRIVER");
        // When from is at or past the number of messages the result is empty.
        return from < all.size() ? std::vector<std::string>(all.begin() + static_cast<long>(from), all.end())
                                 : std::vector<std::string>{};
    }
    // The entries of the error history as "class message", oldest first (emptying it).
    std::vector<std::string> TakeHistory()
    {
        std::vector<std::string> out;
        ErrorEventServices::CErrorEventBuffer* history = log_.globals()->ErrorHistory();
        ErrorEventServices::SLogError e;
        // When no error history exists the pointer is null and the result is empty; otherwise
        // entries are taken until the buffer runs dry.
        while (history != nullptr && history->TakeOldest(e))
            out.push_back(std::to_string(e.errorClass) + " " + e.message);
        return out;
    }

    LogCapture log_;
    CModbusFactory* factory_ = nullptr;
    ScriptedModbusHost* host_ = nullptr;
    std::vector<Bytes> frames_;
};

} // namespace testing_support
