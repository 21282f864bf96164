// The driver library loaded with dlopen, as a host loads it, and a settings value built for
// a test.
#pragma once

#include <dlfcn.h>

#include <cmath>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "zolan/zolan.h"

namespace testing_support {

struct LoadedDriver {
    void* handle = nullptr;
    int16_t (*StartComm)(uint32_t, uint32_t, uint32_t, uint32_t) = nullptr;
    int16_t (*StopComm)(uint32_t, uint32_t, uint32_t, uint32_t) = nullptr;
    void (*SetSettingsHandle)(HVALUE) = nullptr;
    int16_t (*IO)(IORequest*, HVALUE) = nullptr;
    int16_t (*GetDriverObject)(IIODriverInstance**) = nullptr;

    explicit LoadedDriver(const char* path)
    {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        StartComm = reinterpret_cast<decltype(StartComm)>(dlsym(handle, "drvStartComm"));
        StopComm = reinterpret_cast<decltype(StopComm)>(dlsym(handle, "drvStopComm"));
        SetSettingsHandle = reinterpret_cast<decltype(SetSettingsHandle)>(dlsym(handle, "drvSetSettingsHandle"));
        IO = reinterpret_cast<decltype(IO)>(dlsym(handle, "drvIO"));
        GetDriverObject = reinterpret_cast<decltype(GetDriverObject)>(dlsym(handle, "drvGetDriverObject"));
    }
    ~LoadedDriver()
    {
        if (handle != nullptr)
            dlclose(handle);
    }
    LoadedDriver(const LoadedDriver&) = delete;
    LoadedDriver& operator=(const LoadedDriver&) = delete;
    bool ok() const { return handle != nullptr && StartComm && StopComm && SetSettingsHandle && IO; }
};

using ParameterValue = std::variant<uint32_t, int32_t, std::string>;

// A settings value in the serialised form of the driver's parameter store.
inline HVALUE MakeSettings(const std::vector<std::pair<std::string, ParameterValue>>& parameters)
{
    HVALUE settings = hvCreate();
    hvMakeArray(settings, HV_HVAL, static_cast<uint16_t>(1 + 2 * parameters.size()));
    hvSetElemStr(settings, 0, "Generic Config Data v1.00");
    uint16_t i = 1;
    for (const auto& [name, value] : parameters) {
        hvSetElemStr(settings, i++, name.c_str());
        if (const auto* u = std::get_if<uint32_t>(&value))
            hvSetElemU32(settings, i, *u);
        else if (const auto* s = std::get_if<int32_t>(&value))
            hvSetElemI32(settings, i, *s);
        else
            hvSetElemStr(settings, i, std::get<std::string>(value).c_str());
        ++i;
    }
    return settings;
}

// A request record of the current form.
inline IORequest Tag(uint16_t service, uint16_t n1, uint16_t n2, uint16_t n3, uint16_t n4, uint16_t count = 1)
{
    IORequest r{};
    r.version = ZREQ_VERSION_CURRENT;
    r.service = service;
    r.count = count;
    r.blockSize = count;
    r.n1 = n1;
    r.n2 = n2;
    r.n3 = n3;
    r.n4 = n4;
    return r;
}

// Reads count elements of operation op (N2) at address n4 through drvIO; the elements come
// back as numbers, none when the read fails.
inline std::vector<double> ReadNumbers(LoadedDriver& driver, uint16_t op, uint16_t n4, uint16_t count = 1,
                                       uint16_t n1 = 1, uint16_t n3 = 0)
{
    IORequest r = Tag(count == 1 ? ZSVC_READ_VALUE : ZSVC_READ_BLOCK, n1, op, n3, n4, count);
    HVALUE v = hvCreate();
    std::vector<double> out;
    if (driver.IO(&r, v) == 1) {
        for (uint16_t i = 0; i < hvGetCount(v); ++i) {
            double x = NAN;
            hvGetElemR64(v, i, &x);
            out.push_back(x);
        }
    }
    hvRelease(v);
    return out;
}

// Writes the numbers as elements of operation op at address n4 through drvIO; its result.
inline int16_t WriteNumbers(LoadedDriver& driver, uint16_t op, uint16_t n4, const std::vector<double>& values,
                            uint16_t n1 = 1, uint16_t n3 = 0)
{
    uint16_t count = static_cast<uint16_t>(values.size());
    IORequest r = Tag(count == 1 ? ZSVC_WRITE_VALUE : ZSVC_WRITE_BLOCK, n1, op, n3, n4, count);
    HVALUE v = hvCreate();
    hvMakeArray(v, HV_R64, count);
    for (uint16_t i = 0; i < count; ++i)
        hvSetElemR64(v, i, values[i]);
    int16_t result = driver.IO(&r, v);
    hvRelease(v);
    return result;
}

} // namespace testing_support
