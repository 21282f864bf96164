/*
 * Finds and opens the driver shared object, then binds each named export to the matching
 * function-pointer member of DriverLibrary. Load picks one path in a fixed order of precedence and
 * hands it to Open, which calls dlopen and then Resolve. The handle lives until the object is
 * destroyed, so the resolved pointers are usable only while it exists.
 */
#include "driver_library.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <vector>

namespace mbdrv {
namespace {

constexpr const char* kLibraryName = "libmodbusdrv.so";

} // namespace

// Reads the /proc/self/exe link, which names the running executable on Linux; any error gives an
// empty string, which Load treats as no folder to search.
std::string ProgramFolder()
{
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
}

DriverLibrary::~DriverLibrary()
{
    if (handle_ != nullptr)
        dlclose(handle_);
}

bool DriverLibrary::Open(const std::string& path, std::string& error)
{
    // RTLD_NOW binds every undefined symbol of the library here, so a missing dependency fails now
    // and not at the first call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        error = "cannot load the driver '" + path + "': " + (reason != nullptr ? reason : "unknown error");
        return false;
    }
    path_ = path;
    return Resolve(error);
}

bool DriverLibrary::Load(const std::string& explicitPath, std::string& error)
{
    if (!explicitPath.empty())
        return Open(explicitPath, error);
    // A variable that is set but empty counts as unset.
    if (const char* fromEnvironment = std::getenv("MBDRV_DRIVER"); fromEnvironment != nullptr && *fromEnvironment)
        return Open(fromEnvironment, error);
    std::string folder = ProgramFolder();
    if (!folder.empty()) {
        // MBDRV_BIN_TO_LIB is pasted between string literals, so it must itself be a string
        // literal; the first candidate that exists wins, even if dlopen then fails on it.
        std::vector<std::string> candidates = {folder + "/../lib/" + kLibraryName,
                                               folder + "/" MBDRV_BIN_TO_LIB "/" + kLibraryName};
        for (const std::string& candidate : candidates) {
            std::error_code ec;
            if (std::filesystem::exists(candidate, ec))
                return Open(candidate, error);
        }
    }
    // A bare name without a slash makes dlopen search the loader's usual path.
    return Open(kLibraryName, error);
}

bool DriverLibrary::Resolve(std::string& error)
{
    struct Export {
        const char* name;
        void** slot;
    };
    const Export exports[] = {
        {"drvGetDriverName", reinterpret_cast<void**>(&GetDriverName)},
        {"drvGetCaps", reinterpret_cast<void**>(&GetCaps)},
        {"drvSetSettingsHandle", reinterpret_cast<void**>(&SetSettingsHandle)},
        {"drvDriverDialog", reinterpret_cast<void**>(&DriverDialog)},
        {"drvStartComm", reinterpret_cast<void**>(&StartComm)},
        {"drvStopComm", reinterpret_cast<void**>(&StopComm)},
        {"drvIO", reinterpret_cast<void**>(&IO)},
        {"drvGetStatus", reinterpret_cast<void**>(&GetStatus)},
        {"drvSetStatus", reinterpret_cast<void**>(&SetStatus)},
        {"drvGetDriverObject", reinterpret_cast<void**>(&GetDriverObject)},
        {"drvCreateDriverInstance", reinterpret_cast<void**>(&CreateDriverInstance)},
        {"ZolanLibGetVersion", reinterpret_cast<void**>(&GetVersion)},
        {"ZolanLib_v2_0_29", reinterpret_cast<void**>(&GetVersionAlias)},
        {"ZolanLibGetVersionFull", reinterpret_cast<void**>(&GetVersionFull)},
    };
    // Stops at the first missing export and names it in the error; slots bound before it stay set.
    for (const Export& e : exports) {
        *e.slot = dlsym(handle_, e.name);
        if (*e.slot == nullptr) {
            error = "the driver '" + path_ + "' does not export " + e.name;
            return false;
        }
    }
    return true;
}

} // namespace mbdrv
