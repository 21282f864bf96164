/*
 * Pulls options out of the argument list in place. Each Take function removes the first match
 * before a "--" word and keeps the remaining words in order. A command takes its own options, then
 * calls RejectUnknownOptions, then StripSeparator. ParseOptions builds the list from argv and
 * removes the global options first.
 */
#include "cli.h"

#include <cstdio>
#include <cstdlib>

namespace mbdrv {

constexpr const char* kDefaultSettingsFile = "mbdrv.settings";

// Both "--lib x.so" and "--lib=x.so" give "x.so" and remove their one or two words. When the name
// is absent, value and present are left as they were, and the call still succeeds.
bool TakeOption(std::vector<std::string>& words, const std::string& name, std::string& value, bool& present,
                std::string& error)
{
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--")
            break;
        if (words[i] == name) {
            if (i + 1 >= words.size()) {
                error = "option " + name + " needs a value";
                return false;
            }
            value = words[i + 1];
            words.erase(words.begin() + static_cast<long>(i), words.begin() + static_cast<long>(i) + 2);
            present = true;
            return true;
        }
        if (words[i].rfind(name + "=", 0) == 0) {
            value = words[i].substr(name.size() + 1);
            words.erase(words.begin() + static_cast<long>(i));
            present = true;
            return true;
        }
    }
    return true;
}

bool TakeNumberOption(std::vector<std::string>& words, const std::string& name, long low, long high, long& value,
                      std::string& error)
{
    std::string text;
    bool present = false;
    if (!TakeOption(words, name, text, present, error))
        return false;
    if (!present)
        return true;
    // Decimal digits with an optional minus sign, nothing else (no blanks, no trailing text).
    const size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
    // At most 18 digits keeps strtoll within range, so overflow never needs a check; "-", "+5" and
    // " 5" are all rejected.
    bool ok = text.size() > digits && text.size() <= digits + 18 &&
              text.find_first_not_of("0123456789", digits) == std::string::npos;
    const long long x = ok ? std::strtoll(text.c_str(), nullptr, 10) : 0;
    if (!ok || x < low || x > high) {
        error = name + " must be " + std::to_string(low) + " to " + std::to_string(high);
        return false;
    }
    value = static_cast<long>(x);
    return true;
}

bool TakeFlag(std::vector<std::string>& words, const std::string& name)
{
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--")
            break;
        if (words[i] == name) {
            words.erase(words.begin() + static_cast<long>(i));
            return true;
        }
    }
    return false;
}

bool RejectUnknownOptions(const std::vector<std::string>& words, std::string& error)
{
    for (const std::string& word : words) {
        if (word == "--")
            break;
        // A bare "--" and single-dash words such as "-x" are not treated as options here.
        if (word.size() > 2 && word.rfind("--", 0) == 0) {
            error = "unknown option " + word;
            return false;
        }
    }
    return true;
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& error)
{
    for (int i = 1; i < argc; ++i)
        options.words.emplace_back(argv[i]);
    bool present = false;
    // Both spellings write settingsPath; when both are given, -s, taken later, wins.
    if (!TakeOption(options.words, "--settings", options.settingsPath, present, error) ||
        !TakeOption(options.words, "-s", options.settingsPath, present, error) ||
        !TakeOption(options.words, "--lib", options.libraryPath, present, error))
        return false;
    options.help = TakeFlag(options.words, "--help") || TakeFlag(options.words, "-h");
    options.json = TakeFlag(options.words, "--json");
    if (options.settingsPath.empty()) {
        const char* fromEnvironment = std::getenv("MBDRV_SETTINGS");
        // An unset or empty MBDRV_SETTINGS falls back to the default file name.
        options.settingsPath = fromEnvironment != nullptr && *fromEnvironment ? fromEnvironment : kDefaultSettingsFile;
    }
    return true;
}

void StripSeparator(std::vector<std::string>& words)
{
    // Only the first "--" goes; a later one stays as an ordinary argument.
    for (size_t i = 0; i < words.size(); ++i)
        if (words[i] == "--") {
            words.erase(words.begin() + static_cast<long>(i));
            return;
        }
}

int Fail(int exitCode, const std::string& message)
{
    std::fprintf(stderr, "mbdrv: %s\n", message.c_str());
    return exitCode;
}

} // namespace mbdrv
