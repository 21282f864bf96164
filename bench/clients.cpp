/*
 * Implements the two Client kinds. DriverClient builds a settings value from the Link, then either
 * hands it to the library's process-wide object or creates an instance of its own through
 * drvCreateDriverInstance; each Read sends one tag request and checks the last element returned.
 * LibmodbusClient wraps one modbus_t context. Both expect Start before Read, make Stop repeatable,
 * and call Stop from their destructors.
 */
#include "clients.h"

#include <dlfcn.h>
#include <modbus/modbus.h>

#include <utility>
#include <variant>
#include <vector>

#include "support/loaded_driver.h"

namespace bench {

namespace {

using testing_support::LoadedDriver;
using testing_support::MakeSettings;
using testing_support::ParameterValue;

const char* const kOperations =
    "[Functions]\n"
    "Function: 1 Read: 3 Write: 16 Type: word Size: 2 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "[End]\n";

// The driver library, loaded once per process and never unloaded: a thread of its pool may
// still be on its way back when a channel's stop returns.
LoadedDriver* Library()
{
    // Created on first use and never deleted; a failed load stays cached, so every later call also
    // returns nullptr.
    static LoadedDriver* driver = new LoadedDriver(MODBUSDRV_PATH);
    return driver->ok() ? driver : nullptr;
}

HVALUE Settings(const Link& link)
{
    // The 1000 ms timeout matches the 1 s response timeout LibmodbusClient sets, so both sides
    // wait equally long for an answer.
    std::vector<std::pair<std::string, ParameterValue>> p = {
        {"IO.TimeoutMs", 1000u},
        {"IO.RecoverEnable", 1},
        {"IO.Log.Enable", 0},
        {"ModiconModbus.Olderaddr", 0},
        {"ModiconModbus.ConfigFile", std::string(kOperations)},
        {"ModiconModbus.DefaultSlaveAddress", 1u},
        // As a host's settings carry it (the parameter's default): the line is drained after a
        // bad answer. It matters only where a read fails.
        {"ModiconModbus.WaitSilenceOnError", 1},
    };
    // The link picks the transport settings; serial uses 19200 baud, the same speed the libmodbus
    // client opens with.
    if (link.tcp) {
        p.insert(p.end(), {{"IO.Type", std::string("Ethernet")},
                           {"IO.Ethernet.MainIP", std::string("127.0.0.1")},
                           {"IO.Ethernet.MainPort", static_cast<uint32_t>(link.port)},
                           {"ModiconModbus.ModbusMode", 2}});
    } else {
        p.insert(p.end(), {{"IO.Type", std::string("Serial")},
                           {"IO.Serial.Device", link.device},
                           {"IO.Serial.Baudrate", 19200u},
                           {"ModiconModbus.ModbusMode", 0}});
    }
    return MakeSettings(p);
}

class DriverClient final : public Client {
public:
    DriverClient(LoadedDriver& library, DriverObject object) : library_(library), object_(object) {}
    ~DriverClient() override { Stop(); }

    bool Start(const Link& link) override
    {
        settings_ = Settings(link);
        // The settings go into the library's single object, and StartComm must return 1.
        if (object_ == DriverObject::ProcessWide) {
            library_.SetSettingsHandle(settings_);
            return library_.StartComm(0, 0, 0, 0) == 1;
        }
        using Create = int32_t (*)(IUnknown*, IIODriverInstance**);
        // The factory is looked up by name in the loaded library; when it is missing or fails,
        // Start returns false.
        auto create = reinterpret_cast<Create>(dlsym(library_.handle, "drvCreateDriverInstance"));
        if (create == nullptr || create(nullptr, &instance_) != 1 || instance_ == nullptr)
            return false;
        instance_->SetSettingsHandle(settings_);
        return Z_SUCCEEDED(instance_->StartComm(0, 0, 0, 0));
    }

    bool Read(uint16_t count, uint16_t address) override
    {
        // One register uses the single-value request; more use the block request.
        IORequest r = testing_support::Tag(count == 1 ? ZSVC_READ_VALUE : ZSVC_READ_BLOCK, 1, 1, 0, address, count);
        HVALUE v = hvCreate();
        bool ok = false;
        // An own instance is used first, else the process-wide object once settings_ is set;
        // before Start neither applies and the read fails.
        if (instance_ != nullptr)
            ok = Z_SUCCEEDED(instance_->IO(&r, v));
        else if (settings_ != 0)
            ok = library_.IO(&r, v) == 1;
        uint32_t last = 0;
        // Example: address 10, count 3 requires element 2 to hold 1012.
        ok = ok && hvGetCount(v) == count && hvGetElemU32(v, static_cast<uint16_t>(count - 1), &last) &&
             last == 1000u + address + count - 1;
        hvRelease(v);
        return ok;
    }

    void Stop() override
    {
        // The instance is stopped, shut down and released in that order, then nulled so a second
        // Stop skips it.
        if (instance_ != nullptr) {
            instance_->StopComm(0, 0, 0, 0);
            instance_->Shutdown();
            instance_->Release();
            instance_ = nullptr;
        } else if (settings_ != 0) {
            library_.StopComm(0, 0, 0, 0);
            library_.SetSettingsHandle(0);
        }
        if (settings_ != 0)
            hvRelease(settings_);
        // Zero marks the stopped state that makes a second Stop, such as the destructor's, do
        // nothing.
        settings_ = 0;
    }

private:
    LoadedDriver& library_;
    DriverObject object_;
    IIODriverInstance* instance_ = nullptr;
    HVALUE settings_ = 0;
};

class LibmodbusClient final : public Client {
public:
    ~LibmodbusClient() override { Stop(); }

    bool Start(const Link& link) override
    {
        ctx_ = link.tcp ? modbus_new_tcp("127.0.0.1", link.port) : modbus_new_rtu(link.device.c_str(), 19200, 'N', 8, 1);
        if (ctx_ == nullptr)
            return false;
        modbus_set_slave(ctx_, 1);
        // One second and zero microseconds of response timeout.
        modbus_set_response_timeout(ctx_, 1, 0);
        return modbus_connect(ctx_) == 0;
    }

    bool Read(uint16_t count, uint16_t address) override
    {
        uint16_t values[125];
        // count is checked before the 125-element buffer is used; modbus_read_registers returns
        // how many registers it read.
        return count >= 1 && count <= 125 && modbus_read_registers(ctx_, address, count, values) == count &&
               values[count - 1] == 1000u + address + count - 1;
    }

    void Stop() override
    {
        if (ctx_ == nullptr)
            return;
        modbus_close(ctx_);
        modbus_free(ctx_);
        ctx_ = nullptr;
    }

private:
    modbus_t* ctx_ = nullptr;
};

} // namespace

std::unique_ptr<Client> MakeDriverClient(DriverObject object)
{
    LoadedDriver* library = Library();
    if (library == nullptr)
        return nullptr;
    return std::make_unique<DriverClient>(*library, object);
}

std::unique_ptr<Client> MakeLibmodbusClient() { return std::make_unique<LibmodbusClient>(); }

std::unique_ptr<Client> MakeClient(const std::string& side, DriverObject object)
{
    if (side == "driver")
        return MakeDriverClient(object);
    if (side == "libmodbus")
        return MakeLibmodbusClient();
    return nullptr;
}

} // namespace bench
