/*
 * Carries out mbdrv config. RunConfig picks the subcommand, and each subcommand takes its own
 * options, rejects any other "--" word, removes the separator and checks the remaining word count
 * before touching any file. Settings travel as value handles from ReadSettingsFile or hvCreate,
 * wrapped in Value so each is released on every return path. Init and Set finish with
 * WriteSettingsFile, and every failure exits with kExitUsage.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands.h"
#include "config_dump.h"
#include "driver_library.h"
#include "settings_file.h"
#include "value_syntax.h"

namespace mbdrv {

const char* const kConfigHelp =
    "Usage: mbdrv [--settings FILE] config SUBCOMMAND\n"
    "\n"
    "  init [--force]             write a new settings file holding the driver's defaults\n"
    "                             (an existing file is replaced only with --force)\n"
    "  show                       print every parameter as NAME = TYPE VALUE\n"
    "  get NAME                   print one value (texts as they are, for example\n"
    "                             mbdrv config get ModiconModbus.ConfigFile > modbus.ini)\n"
    "  set NAME VALUE [--type T]  change or add a parameter; names compare without case\n"
    "  set NAME --file PATH       set a text parameter to the content of a file\n"
    "  dump                       print the configuration as the driver logs it\n"
    "\n"
    "Types for --type: i8 u8 i16 u16 i32 u32 r32 r64 str time, flag (= i32), number (= u32),\n"
    "text (= str), or value (VALUE is written in the settings-file syntax, e.g. 'u16[] {1, 2}').\n"
    "Without --type an existing parameter keeps its type; a new one is u32 for a whole number,\n"
    "i32 for a negative one, else str. Times are written 2024-02-29T12:30:00.250Z (UTC).\n";

namespace {

// Holds a value handle and releases it.
class Value {
public:
    // Owns one handle; 0 means none, and only a nonzero handle is released. Copies are deleted so
    // no handle is released twice.
    explicit Value(HVALUE handle = 0) : handle_(handle) {}
    ~Value()
    {
        if (handle_ != 0)
            hvRelease(handle_);
    }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    HVALUE get() const { return handle_; }

private:
    HVALUE handle_;
};

int Init(const Options& options, std::vector<std::string>& words)
{
    bool force = TakeFlag(words, "--force");
    std::string error;
    if (!RejectUnknownOptions(words, error))
        return Fail(kExitUsage, error);
    StripSeparator(words);
    if (!words.empty())
        return Fail(kExitUsage, "config init takes no arguments");
    std::error_code ec;
    // With ec, a failure to check the path counts as no file instead of throwing.
    if (!force && std::filesystem::exists(options.settingsPath, ec))
        return Fail(kExitUsage, "settings file '" + options.settingsPath + "' exists (use --force to replace it)");
    DriverLibrary driver;
    if (!driver.Load(options.libraryPath, error))
        return Fail(kExitUsage, error);
    Value settings(hvCreate());
    if (settings.get() == 0)
        return Fail(kExitUsage, "out of memory");
    // The driver fills a new configuration with its defaults and writes it into the handle.
    driver.SetSettingsHandle(settings.get());
    driver.SetSettingsHandle(0);
    if (!WriteSettingsFile(options.settingsPath, settings.get(), error))
        return Fail(kExitUsage, error);
    // The count printed is (element count - 1) / 2, so an element count of 7 prints 3.
    std::printf("wrote %u parameters to %s\n", (hvGetCount(settings.get()) - 1) / 2, options.settingsPath.c_str());
    return kExitOk;
}

int Show(const Options& options, std::vector<std::string>& words)
{
    std::string error;
    if (!RejectUnknownOptions(words, error))
        return Fail(kExitUsage, error);
    StripSeparator(words);
    if (!words.empty())
        return Fail(kExitUsage, "config show takes no arguments");
    Value settings(ReadSettingsFile(options.settingsPath, error));
    if (settings.get() == 0)
        return Fail(kExitUsage, error);
    std::string text = FormatSettings(settings.get());
    // Leave out the comment lines at the top of the file's text.
    size_t start = 0;
    // Only a run of # lines at the very start is dropped: "# a\n# b\nX = u32 1\n" prints from X
    // on, and a later # line stays.
    while (start < text.size() && text[start] == '#') {
        size_t end = text.find('\n', start);
        start = end == std::string::npos ? text.size() : end + 1;
    }
    std::fputs(text.c_str() + start, stdout);
    return kExitOk;
}

int Get(const Options& options, std::vector<std::string>& words)
{
    std::string error;
    if (!RejectUnknownOptions(words, error))
        return Fail(kExitUsage, error);
    StripSeparator(words);
    if (words.size() != 1)
        return Fail(kExitUsage, "config get needs one parameter name");
    Value settings(ReadSettingsFile(options.settingsPath, error));
    if (settings.get() == 0)
        return Fail(kExitUsage, error);
    uint16_t index = FindParameter(settings.get(), words[0]);
    // FindParameter answers 0 when no parameter has that name, so 0 is never a valid index here.
    if (index == 0)
        return Fail(kExitUsage, "no parameter '" + words[0] + "' in '" + options.settingsPath + "'");
    Value value(hvGetElemValue(settings.get(), index));
    uint8_t type = hvGetType(value.get());
    std::string text;
    // Texts print raw. Other single values drop the type keyword before the first space, so "u16
    // 5" prints as 5; arrays, lists and null keep the full syntax.
    if (type == HV_STR) {
        const char* s = nullptr;
        hvGetStr(value.get(), &s);
        text = s != nullptr ? s : "";
    } else if ((type & HV_ARRAY) == 0 && type != HV_LIST && type != HV_NULL) {
        text = FormatValue(value.get());
        text = text.substr(text.find(' ') + 1);
    } else {
        text = FormatValue(value.get());
    }
    // Adds a line end only when missing, so a text that already ends in one reaches a file
    // unchanged.
    if (text.empty() || text.back() != '\n')
        text += '\n';
    std::fputs(text.c_str(), stdout);
    return kExitOk;
}

// The type named by --type, or -1.
int TypeFromOption(const std::string& name)
{
    if (name == "flag")
        return HV_I32;
    if (name == "number")
        return HV_U32;
    if (name == "text")
        return HV_STR;
    int type = TypeFromKeyword(name);
    // An HV_HVAL answer is taken as no such type.
    return type == HV_HVAL ? -1 : type;
}

bool IsWholeNumber(const std::string& text)
{
    // A lone "-" is not skipped, so it fails the digit test, and the empty text fails at once;
    // "-12" and "007" pass.
    size_t start = text.size() > 1 && text[0] == '-' ? 1 : 0;
    if (start == text.size())
        return false;
    for (size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

int Set(const Options& options, std::vector<std::string>& words)
{
    std::string typeName, filePath, error;
    bool hasType = false, hasFile = false;
    if (!TakeOption(words, "--type", typeName, hasType, error) ||
        !TakeOption(words, "--file", filePath, hasFile, error))
        return Fail(kExitUsage, error);
    if (!RejectUnknownOptions(words, error))
        return Fail(kExitUsage, error);
    StripSeparator(words);
    // With --file the value comes from the file, so only NAME may remain; otherwise NAME and VALUE
    // must both be given.
    if (words.size() != (hasFile ? 1u : 2u))
        return Fail(kExitUsage, hasFile ? "config set NAME --file PATH takes no VALUE"
                                        : "config set needs a parameter name and a value");
    const std::string& name = words[0];
    std::string text;
    if (hasFile) {
        // Binary mode keeps the file's bytes, line ends included, as they are.
        std::ifstream in(filePath, std::ios::binary);
        if (!in)
            return Fail(kExitUsage, "cannot read '" + filePath + "'");
        std::ostringstream content;
        content << in.rdbuf();
        text = content.str();
        if (!hasType) {
            typeName = "str";
            hasType = true;
        }
    } else {
        text = words[1];
    }

    Value settings(ReadSettingsFile(options.settingsPath, error));
    if (settings.get() == 0)
        return Fail(kExitUsage, error);
    uint16_t index = FindParameter(settings.get(), name);

    Value value(hvCreate());
    if (value.get() == 0)
        return Fail(kExitUsage, "out of memory");
    // The value type takes the whole settings-file syntax, and the text must hold exactly one
    // value with nothing after it.
    if (hasType && typeName == "value") {
        SyntaxReader reader(text);
        Value parsed(reader.ReadValue(error));
        if (parsed.get() == 0)
            return Fail(kExitUsage, "value: " + error);
        if (!reader.AtEnd())
            return Fail(kExitUsage, "value: unexpected text after the value");
        hvCopy(value.get(), parsed.get());
    } else {
        int type = -1;
        if (hasType) {
            type = TypeFromOption(typeName);
            if (type < 0)
                return Fail(kExitUsage, "unknown type '" + typeName + "' (see mbdrv config --help)");
        } else if (index != 0) {
            Value current(hvGetElemValue(settings.get(), index));
            uint8_t currentType = hvGetType(current.get());
            if ((currentType & HV_ARRAY) != 0 || TypeKeyword(currentType) == nullptr || currentType == HV_HVAL)
                return Fail(kExitUsage, "parameter '" + name + "' is not a single value: give --type");
            type = currentType;
        } else {
            // A new parameter's type follows the text: "12" becomes u32, "-3" i32, and "1.5" or
            // "abc" str.
            type = IsWholeNumber(text) ? (text[0] == '-' ? HV_I32 : HV_U32) : HV_STR;
        }
        if (!ParsePlainScalar(text, static_cast<uint8_t>(type), value.get(), error))
            return Fail(kExitUsage, error);
    }

    // The whole settings handle is written back, so the other parameters are kept as they were
    // read.
    if (!SetParameter(settings.get(), name, value.get(), error))
        return Fail(kExitUsage, error);
    if (!WriteSettingsFile(options.settingsPath, settings.get(), error))
        return Fail(kExitUsage, error);
    return kExitOk;
}

int Dump(const Options& options, std::vector<std::string>& words)
{
    std::string error;
    if (!RejectUnknownOptions(words, error))
        return Fail(kExitUsage, error);
    StripSeparator(words);
    if (!words.empty())
        return Fail(kExitUsage, "config dump takes no arguments");
    Value settings(ReadSettingsFile(options.settingsPath, error));
    if (settings.get() == 0)
        return Fail(kExitUsage, error);
    if (!PrintConfigurationDump(settings.get(), error))
        return Fail(kExitUsage, error);
    return kExitOk;
}

} // namespace

int RunConfig(const Options& options)
{
    // Skips the first word, the command's own, so words starts with the subcommand.
    std::vector<std::string> words(options.words.begin() + 1, options.words.end());
    // --help or "help" prints the usage on stdout and succeeds; with no subcommand at all it goes
    // to stderr, so "mbdrv config" alone exits 2.
    if (options.help || words.empty() || words[0] == "help") {
        std::fputs(kConfigHelp, options.help || !words.empty() ? stdout : stderr);
        return options.help || !words.empty() ? kExitOk : kExitUsage;
    }
    std::string sub = words[0];
    words.erase(words.begin());
    if (sub == "init")
        return Init(options, words);
    if (sub == "show")
        return Show(options, words);
    if (sub == "get")
        return Get(options, words);
    if (sub == "set")
        return Set(options, words);
    if (sub == "dump")
        return Dump(options, words);
    return Fail(kExitUsage, "unknown config command '" + sub + "' (see mbdrv config --help)");
}

} // namespace mbdrv
