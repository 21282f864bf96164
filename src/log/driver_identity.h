// The driver's identity texts and version numbers.
#pragma once

#include <cstdint>

namespace zolan {

inline constexpr const char* kDriverName = "Driver Modicon Modbus v3.0.3 (ZolanLib v2.0.29)";
inline constexpr const char* kDriverShortName = "Driver Modicon Modbus v3.0.3";
inline constexpr const char* kLibraryVersionText = "2.0.29";
inline constexpr const char* kLibraryBuildLine = "ZolanLib version 2.0.29 of Sep 27 2013 13:44:16";
inline constexpr uint32_t kDriverCaps = 63;
inline constexpr uint32_t kLibraryVersion = 0x200;
inline constexpr uint32_t kLibraryVersionFull = 0x0200001D;
// Caption of the driver's message boxes.
inline constexpr const char* kMessageCaption = "Driver Modicon Modbus";

} // namespace zolan
