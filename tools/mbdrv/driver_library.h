// The driver library loaded at run time, with its exports resolved by name, as a
// supervisory host loads it.
#pragma once

#include <cstdint>
#include <string>

#include "zolan/zolan.h"

namespace mbdrv {

// The folder of the running mbdrv program (empty when it cannot be found).
std::string ProgramFolder();

class DriverLibrary {
public:
    DriverLibrary() = default;
    ~DriverLibrary();
    DriverLibrary(const DriverLibrary&) = delete;
    DriverLibrary& operator=(const DriverLibrary&) = delete;

    // Loads the library from explicitPath, or else from $MBDRV_DRIVER, or else next to this
    // program (../lib), or else through the loader's search path. Every export must resolve.
    bool Load(const std::string& explicitPath, std::string& error);
    const std::string& Path() const { return path_; }

    const char* (*GetDriverName)(void) = nullptr;
    uint32_t (*GetCaps)(void) = nullptr;
    void (*SetSettingsHandle)(HVALUE) = nullptr;
    int16_t (*DriverDialog)(void*) = nullptr;
    int16_t (*StartComm)(uint32_t, uint32_t, uint32_t, uint32_t) = nullptr;
    int16_t (*StopComm)(uint32_t, uint32_t, uint32_t, uint32_t) = nullptr;
    int16_t (*IO)(IORequest*, HVALUE) = nullptr;
    int16_t (*GetStatus)(const char*, HVALUE) = nullptr;
    int16_t (*SetStatus)(const char*, HVALUE) = nullptr;
    int16_t (*GetDriverObject)(IIODriverInstance**) = nullptr;
    int32_t (*CreateDriverInstance)(IUnknown*, IIODriverInstance**) = nullptr;
    uint32_t (*GetVersion)(void) = nullptr;
    uint32_t (*GetVersionAlias)(void) = nullptr;
    uint32_t (*GetVersionFull)(void) = nullptr;

private:
    bool Open(const std::string& path, std::string& error);
    bool Resolve(std::string& error);

    void* handle_ = nullptr;
    std::string path_;
};

} // namespace mbdrv
