// The configuration dump of a settings handle, printed as the driver writes it to its log.
#pragma once

#include <string>

#include "hv.h"

namespace mbdrv {

// Prints the dump lines on standard output; false with error when the handle does not hold
// a configuration the driver accepts.
bool PrintConfigurationDump(HVALUE settings, std::string& error);

} // namespace mbdrv
