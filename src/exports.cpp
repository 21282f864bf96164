// The exported C entry points. All but drvCreateDriverInstance and the version functions act
// on one process-wide driver object, created on first use.
#include <mutex>

#include "driver/library_tags.h"
#include "driver/string_table.h"
#include "log/driver_identity.h"
#include "modbus/modbus_factory.h"
#include "zolan/driver.h"

namespace {

// Guards the two globals below; GetProcessDriver and ReleaseProcessDriver both take it.
std::mutex g_processLock;
// Set by the first attempt, so a failed creation is not tried again: later calls get
// ZE_OUTOFMEMORY. It stays true after unload releases the object.
bool g_creationTried = false;
// The global holds one reference of its own; each caller gets another through AddRef.
IIODriverInstance* g_processDriver = nullptr;

int32_t GetProcessDriver(IIODriverInstance** out)
{
    std::lock_guard<std::mutex> guard(g_processLock);
    if (!g_creationTried) {
        g_creationTried = true;
        g_processDriver = CreateModbusDriver(nullptr);
    }
    if (g_processDriver == nullptr)
        return ZE_OUTOFMEMORY;
    // The caller's reference, dropped by WithProcessDriver after the operation, or by the host for
    // drvGetDriverObject.
    g_processDriver->AddRef();
    *out = g_processDriver;
    return ZS_OK;
}

// Maps any success status to 1 and any failure to -1, the return convention of the exported
// functions.
int16_t Result(int32_t status) { return Z_SUCCEEDED(status) ? 1 : -1; }

// Runs an operation on the process-wide driver object and turns its status into 1 / -1.
template <class Operation> int16_t WithProcessDriver(Operation operation)
{
    IIODriverInstance* driver = nullptr;
    int32_t status = GetProcessDriver(&driver);
    if (Z_FAILED(status))
        return -1;
    status = operation(driver);
    // Drops only the reference GetProcessDriver added; the global keeps its own.
    driver->Release();
    return Result(status);
}

// At unload the process-wide object is shut down and released.
__attribute__((destructor)) void ReleaseProcessDriver()
{
    IIODriverInstance* driver = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_processLock);
        driver = g_processDriver;
        // The object is taken out under the lock, but Shutdown and Release run after the lock is
        // let go.
        g_processDriver = nullptr;
    }
    if (driver != nullptr) {
        driver->Shutdown();
        driver->Release();
    }
    // The tables built at first use go with the library, which a host may load again.
    ReleaseLibraryTagTables();
    ReleaseStringTable();
}

} // namespace

extern "C" {

const char* drvGetDriverName(void) { return zolan::kDriverName; }

uint32_t drvGetCaps(void) { return zolan::kDriverCaps; }

void drvSetSettingsHandle(HVALUE settings)
{
    WithProcessDriver([settings](IIODriverInstance* d) { return d->SetSettingsHandle(settings); });
}

int16_t drvDriverDialog(void* parent)
{
    return WithProcessDriver([parent](IIODriverInstance* d) { return d->DriverDialog(parent); });
}

int16_t drvStartComm(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return WithProcessDriver([=](IIODriverInstance* drv) { return drv->StartComm(a, b, c, d); });
}

int16_t drvStopComm(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return WithProcessDriver([=](IIODriverInstance* drv) { return drv->StopComm(a, b, c, d); });
}

int16_t drvIO(IORequest* request, HVALUE value)
{
    return WithProcessDriver([=](IIODriverInstance* d) { return d->IO(request, value); });
}

int16_t drvGetStatus(const char* name, HVALUE value)
{
    return WithProcessDriver([=](IIODriverInstance* d) { return d->GetStatus(name, value); });
}

int16_t drvSetStatus(const char* name, HVALUE value)
{
    return WithProcessDriver([=](IIODriverInstance* d) { return d->SetStatus(name, value); });
}

int16_t drvGetDriverObject(IIODriverInstance** out)
{
    if (out == nullptr)
        return -1;
    // On success, out receives an added reference that the caller releases.
    return Result(GetProcessDriver(out));
}

int32_t drvCreateDriverInstance(IUnknown* hostServices, IIODriverInstance** out)
{
    if (out == nullptr)
        return -1;
    // Each call creates a new object with the host's services, apart from the process-wide one,
    // and hands it to the caller.
    CIOFactory* driver = CreateModbusDriver(hostServices);
    if (driver == nullptr)
        return -1;
    *out = static_cast<IIODriverInstance*>(driver);
    return 1;
}

uint32_t ZolanLibGetVersion(void) { return zolan::kLibraryVersion; }

// A second exported name for ZolanLibGetVersion.
uint32_t ZolanLib_v2_0_29(void) __attribute__((alias("ZolanLibGetVersion")));

uint32_t ZolanLibGetVersionFull(void) { return zolan::kLibraryVersionFull; }

} // extern "C"
