// The two clients measured: the driver, loaded with dlopen and read through its request entry
// as a host reads tags, and libmodbus's own client. Each reads holding registers of unit 1 and
// checks the answer (register a holds 1000 + a).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace bench {

// Where a client talks to its slave.
struct Link {
    bool tcp = true;
    uint16_t port = 0;  // TCP on 127.0.0.1
    std::string device; // RTU at 19200 8N1
};

class Client {
public:
    virtual ~Client() = default;
    // Connects; false when the channel cannot be started.
    virtual bool Start(const Link& link) = 0;
    // Reads count (1..125) registers from address; false when the read fails or the values are
    // wrong.
    virtual bool Read(uint16_t count, uint16_t address = 0) = 0;
    virtual void Stop() = 0;
};

// How the driver is reached: through the exported entry points, which act on the library's
// process-wide object, or through an object of its own made with drvCreateDriverInstance, as
// a host with several channels does.
enum class DriverObject { ProcessWide, OwnInstance };

// nullptr when the driver library cannot be loaded.
std::unique_ptr<Client> MakeDriverClient(DriverObject object);
std::unique_ptr<Client> MakeLibmodbusClient();
// "driver" or "libmodbus"; nullptr for another name.
std::unique_ptr<Client> MakeClient(const std::string& side, DriverObject object);

} // namespace bench
