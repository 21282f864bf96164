// Arbitrary text as an mbdrv settings file: parsing never crashes, and whatever parses
// writes out and reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    HVALUE settings = mbdrv::ParseSettings(text, error);
    if (settings == 0)
        return 0;
    std::string written = mbdrv::FormatSettings(settings);
    HVALUE back = mbdrv::ParseSettings(written, error);
    if (back == 0 || mbdrv::FormatSettings(back) != written)
        std::abort();
    hvRelease(back);
    hvRelease(settings);
    return 0;
}
