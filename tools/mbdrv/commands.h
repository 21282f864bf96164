// mbdrv's commands. Each returns the process exit code.
#pragma once

#include "cli.h"

namespace mbdrv {

int RunInfo(const Options& options);
int RunConfig(const Options& options);

extern const char* const kInfoHelp;
extern const char* const kConfigHelp;

} // namespace mbdrv
