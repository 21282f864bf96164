// mbdrv's commands. Each returns the process exit code.
#pragma once

#include <cstdint>
#include <string>

#include "cli.h"

namespace mbdrv {

int RunInfo(const Options& options);
int RunConfig(const Options& options);
int RunRead(const Options& options);
int RunWrite(const Options& options);
int RunPoll(const Options& options);
int RunEvents(const Options& options);
int RunStatus(const Options& options);
int RunOnline(const Options& options, bool online);
int RunBrowse(const Options& options);
int RunLog(const Options& options);
int RunDemo(const Options& options);

extern const char* const kInfoHelp;
extern const char* const kConfigHelp;

// Sets one parameter in the settings file (keeping everything else).
int SetFileParameter(const Options& options, const std::string& name, const std::string& text, uint8_t type);

} // namespace mbdrv
