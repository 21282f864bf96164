// Command-line plumbing shared by mbdrv's commands: options, exit codes, error lines.
#pragma once

#include <string>
#include <vector>

namespace mbdrv {

constexpr int kExitOk = 0;
constexpr int kExitRequestFailed = 1;
constexpr int kExitUsage = 2;

struct Options {
    std::string settingsPath;
    std::string libraryPath;
    bool help = false;
    bool json = false;
    // The command and its own arguments, global options taken out.
    std::vector<std::string> words;
};

// Takes the global options (--settings/-s FILE, --lib FILE, --json, --help/-h) out of the arguments.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

// Prints "mbdrv: message" on standard error and returns the exit code.
int Fail(int exitCode, const std::string& message);

// Takes "--name VALUE" or "--name=VALUE" out of words; false with error when the value is missing.
bool TakeOption(std::vector<std::string>& words, const std::string& name, std::string& value, bool& present,
                std::string& error);
// Takes "--name N" out of words as a whole number from low to high (the default stays in value
// when the option is absent); false with error "--name must be LOW to HIGH" for any other text.
bool TakeNumberOption(std::vector<std::string>& words, const std::string& name, long low, long high, long& value,
                      std::string& error);
// Takes a flag "--name" out of words.
bool TakeFlag(std::vector<std::string>& words, const std::string& name);
// Fails on any word left that starts with "--".
bool RejectUnknownOptions(const std::vector<std::string>& words, std::string& error);

// Removes the first "--" (which ends the options) once a command has taken its options.
void StripSeparator(std::vector<std::string>& words);

} // namespace mbdrv
