// A host object that goes online with "IO.Type" "Ethernet" and the parameters a test gives,
// with the log in a temporary file and the events collected.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "config/config_data.h"
#include "phys/ethernet_test_support.h"
#include "phys/physical_layer_ethernet.h"
#include "platform/clock.h"
#include "support/log_capture.h"
#include "support/scripted_channel.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "zolan/status.h"

namespace testing_support {

using Setting = std::pair<std::string, std::variant<uint32_t, std::string>>;

class EthernetLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No simulation settings of the machine reach these tests.
        setenv("ZOLAN_SIMULATION_CONF", dir_.File("simulation.conf").c_str(), 1);
    }
    void TearDown() override
    {
        Reset();
        platform::ShiftMonotonicClock(0);
    }
    void Reset()
    {
        if (layer_ != nullptr)
            layer_->Release();
        layer_ = nullptr;
        if (host_ != nullptr) {
            host_->GoOffline();
            host_->Release();
        }
        host_ = nullptr;
    }

    // Goes online with the settings; the result of GoOnline.
    int32_t GoOnline(const std::vector<Setting>& settings)
    {
        CConfigData store(log_.globals());
        log_.KeepLogging(store);
        store.SetText("IO.Type", "Ethernet");
        store.SetNumber("IO.TimeoutMs", 500);
        store.SetNumber("IO.RecoverEnable", 1);
        store.SetNumber("IO.RecoverPeriodSec", 1);
        for (const Setting& s : settings) {
            if (const auto* n = std::get_if<uint32_t>(&s.second))
                store.SetNumber(s.first.c_str(), *n);
            else
                store.SetText(s.first.c_str(), std::get<std::string>(s.second).c_str());
        }
        HVALUE handle = hvCreate();
        store.SaveToSettings(handle);
        host_ = new TestHost(log_.globals(), handle);
        hvRelease(handle);
        int32_t status = host_->GoOnline(true);
        layer_ = static_cast<CPhysicalLayer_Ethernet*>(host_->TakeLayer());
        return status;
    }
    // Settings of a client of the loopback port.
    static std::vector<Setting> Client(uint16_t port, const char* address = "127.0.0.1")
    {
        return {{"IO.Ethernet.MainIP", std::string(address)}, {"IO.Ethernet.MainPort", port}};
    }
    bool Connected() const { return layer_ != nullptr && layer_->State() == kStateConnected; }
    bool WaitConnected(int timeoutMs = 5000)
    {
        return WaitUntil([&] { return Connected(); }, timeoutMs);
    }

    // Sends the frame and lets the host take answerLength bytes of the answer.
    int32_t Exchange(const Bytes& frame, uint32_t answerLength, Bytes* answer = nullptr,
                     ChannelStatistics* statistics = nullptr)
    {
        host_->answerLength = answerLength;
        DataBuffer out, in;
        out.Append(frame.data(), frame.size());
        int32_t status = layer_->Execute(&out, &in, statistics);
        if (answer != nullptr)
            *answer = Bytes(in.Data(), in.Data() + in.Length());
        return status;
    }

    // The events so far, oldest first, as "type/source/number text".
    const std::vector<std::string>& Events()
    {
        std::vector<std::string> more = host_->TakeEventTexts();
        events_.insert(events_.end(), more.begin(), more.end());
        return events_;
    }
    bool HasEvent(const std::string& text)
    {
        for (const std::string& e : Events())
            if (e == text)
                return true;
        return false;
    }
    bool Logged(const std::string& message) const { return log_.Contains(message); }
    bool WaitLogged(const std::string& message, int timeoutMs = 5000) const
    {
        return WaitUntil([&] { return log_.Contains(message); }, timeoutMs);
    }
    // A logged message that contains the text (data lines carry their prefix and dump).
    bool LoggedContaining(const std::string& text) const
    {
        for (const std::string& m : log_.Messages())
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }
    int CountLogged(const std::string& message) const
    {
        int n = 0;
        for (const std::string& m : log_.Messages())
            n += m == message ? 1 : 0;
        return n;
    }

    // Writes a tag of the layer (N1 = -1, N2 = 0) as the driver object does.
    int32_t WriteTag(uint16_t n3, uint16_t n4, int32_t value, uint16_t count = 1, uint16_t element = 0)
    {
        IORequest request{};
        request.count = count;
        request.element = element;
        HVALUE v = hvCreate();
        hvSetI32(v, value);
        int32_t status = layer_->WriteTag(n3, n4, &request, v);
        hvRelease(v);
        return status;
    }
    // Reads a tag of the layer; the value, or -1 when the read failed.
    int32_t ReadTag(uint16_t n3, uint16_t n4, uint16_t count = 1)
    {
        IORequest request{};
        request.count = count;
        HVALUE v = hvCreate();
        int32_t value = -1;
        if (Z_FAILED(layer_->ReadTag(n3, n4, &request, v)) || !hvGetI32(v, &value))
            value = -1;
        hvRelease(v);
        return value;
    }

    TempDir dir_;
    LogCapture log_;
    TestHost* host_ = nullptr;
    CPhysicalLayer_Ethernet* layer_ = nullptr;
    std::vector<std::string> events_;
};

} // namespace testing_support
