// The driver's own state: its event list, its status, online and offline, the tag browser,
// and the log settings.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "session.h"
#include "settings_file.h"
#include "status_text.h"
#include "value_display.h"
#include "value_syntax.h"
#include "zolan/status.h"

namespace mbdrv {
namespace {

const char* const kEventsHelp = "Usage: mbdrv events\n"
                                "\n"
                                "Starts the driver, waits for its first connection attempt, and prints its event list\n"
                                "(the IO.ZolanEvent block): time (UTC), type (0 information, 1 warning, 2 error),\n"
                                "source, number and text of each event.\n";

const char* const kStatusHelp = "Usage: mbdrv status\n"
                                "\n"
                                "Starts the driver and prints whether it is online, the state of its physical layer\n"
                                "(0 offline, 1 disconnected, 2 connected) and its log settings.\n";

const char* const kOnlineHelp =
    "Usage: mbdrv online | mbdrv offline\n"
    "\n"
    "offline makes the driver start offline from now on (\"IO.StartOffline\" in the settings\n"
    "file), so that nothing is sent until it is set online. online undoes that, starts the\n"
    "driver, sets it online and prints the state of the connection.\n";

const char* const kBrowseHelp = "Usage: mbdrv browse\n"
                                "\n"
                                "Prints the tag browser's tree: the driver's own tags (folder Zolan) and one item per\n"
                                "operation of the operations table. Blocks list their elements.\n";

const char* const kLogHelp = "Usage: mbdrv log on | off | file PATH\n"
                             "\n"
                             "Switches the driver's log file on or off, or names it (\"IO.Log.Enable\" and\n"
                             "\"IO.Log.Filename\" in the settings file; %DATE% and %PROCESS% are replaced by the date\n"
                             "and the process).\n";

// Returns true only when the command may go on. For --help it prints the help, sets rc to kExitOk
// and returns false. Unknown options or leftover words set rc to a usage failure, preferring the
// option parser's own message over "<command> takes no arguments".
bool NoArguments(const Options& options, const char* help, int& rc)
{
    if (options.help) {
        std::fputs(help, stdout);
        rc = kExitOk;
        return false;
    }
    std::vector<std::string> words(options.words.begin() + 1, options.words.end());
    std::string error;
    // The comma operator runs StripSeparator only once the options are accepted, then tests
    // whether any words remain.
    if (!RejectUnknownOptions(words, error) || (StripSeparator(words), !words.empty())) {
        rc = Fail(kExitUsage, error.empty() ? options.words[0] + " takes no arguments" : error);
        return false;
    }
    return true;
}

// Reads one of the driver's own tags by name; false on failure.
bool ReadOwnTag(Session& session, const char* name, HVALUE value, int32_t& status)
{
    TagAddress tag;
    std::string error;
    IORequest request;
    if (!ParseTagAddress(name, tag, error) || !session.MakeRequest(tag, false, 1, request, error))
        return false;
    status = session.IO(request, value);
    return Z_SUCCEEDED(status);
}

// The codes follow the help text's physical-layer states; any other value prints as "unknown".
const char* StateName(int32_t state)
{
    switch (state) {
    case 0:
        return "offline";
    case 1:
        return "disconnected";
    case 2:
        return "connected";
    default:
        return "unknown";
    }
}

// A wide text of the driver as UTF-8 (the browser texts hold characters such as '½').
std::string Utf8(const wchar_t* text)
{
    std::string out;
    for (; text != nullptr && *text != L'\0'; ++text) {
        uint32_t c = static_cast<uint32_t>(*text);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A browser that prints its items as an indented tree (or collects JSON).
class PrintingBrowser final : public IIOTagBrowser {
public:
    // depth sets the indentation and the JSON depth. out is shared by the whole tree and is not
    // owned by it.
    PrintingBrowser(int depth, bool json, std::string* out) : depth_(depth), json_(json), out_(out) {}
    // The reference counts are fixed at 1 and every interface query is refused. Lifetime comes
    // from C++ ownership instead: the root lives on RunBrowse's stack, and children live in their
    // parent's children_.
    int32_t QueryInterface(const ZGUID&, void**) override { return ZE_NOINTERFACE; }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    // Appends one item to the shared output. In JSON a comma is added unless the output is empty
    // or ends in '[', so RunBrowse starts it with "[". In text form each depth indents two spaces,
    // blocks show their element count, non-folders show access letters, and tags and blocks add
    // any description. When the driver asks for a child browser, it gets one at depth + 1 that
    // writes to the same output.
    int32_t AddItem(const BrowserItem* item, IIOTagBrowser** child) override
    {
        const std::string name = Utf8(item->displayName);
        const std::string description = Utf8(item->description);
        const char* kind = item->kind == ZBROWSE_FOLDER    ? "folder"
                           : item->kind == ZBROWSE_BLOCK   ? "block"
                           : item->kind == ZBROWSE_ELEMENT ? "element"
                                                           : "tag";
        if (json_) {
            *out_ += (out_->empty() || out_->back() == '[' ? "" : ",") + std::string("{\"depth\":") +
                     std::to_string(depth_) + ",\"kind\":\"" + kind + "\",\"name\":" + JsonString(name) +
                     ",\"access\":" + std::to_string(item->access) + ",\"description\":" + JsonString(description) +
                     "}";
        } else {
            std::string line = std::string(static_cast<size_t>(depth_) * 2, ' ') + name;
            if (item->kind == ZBROWSE_BLOCK)
                line += " [block of " + std::to_string(item->countOrIndex) + "]";
            if (item->kind != ZBROWSE_FOLDER) {
                // The access bits mark what is denied, so a clear bit grants the letter. Only
                // NOT_WRITABLE set gives "(r)", and both set gives "()".
                std::string access = (item->access & ZACCESS_NOT_READABLE) != 0 ? "" : "r";
                access += (item->access & ZACCESS_NOT_WRITABLE) != 0 ? "" : "w";
                line += " (" + access + ")";
            }
            if (item->kind == ZBROWSE_TAG || item->kind == ZBROWSE_BLOCK)
                line += description.empty() ? "" : "  " + description;
            *out_ += line + "\n";
        }
        if (child != nullptr) {
            // children_ keeps each child alive as long as its parent, so a pointer handed to the
            // driver stays valid until the root browser is destroyed.
            children_.push_back(std::make_unique<PrintingBrowser>(depth_ + 1, json_, out_));
            *child = children_.back().get();
        }
        return ZS_OK;
    }

private:
    int depth_;
    bool json_;
    std::string* out_;
    std::vector<std::unique_ptr<PrintingBrowser>> children_;
};

} // namespace

// A read-modify-write of one parameter in the settings file: read the file, parse the text as the
// given type, set it, and write the file back. Every failure gives the usage exit code with the
// collected error text.
int SetFileParameter(const Options& options, const std::string& name, const std::string& text, uint8_t type)
{
    std::string error;
    HVALUE settings = ReadSettingsFile(options.settingsPath, error);
    if (settings == 0)
        return Fail(kExitUsage, error);
    HVALUE value = hvCreate();
    bool ok = ParsePlainScalar(text, type, value, error) && SetParameter(settings, name, value, error) &&
              WriteSettingsFile(options.settingsPath, settings, error);
    hvRelease(value);
    hvRelease(settings);
    return ok ? kExitOk : Fail(kExitUsage, error);
}

// Waits for the first connection attempt before reading, so the events from that attempt can be in
// the list. Each list element holds type, source, number and text as elements 0 to 3, plus a
// timestamp. A missing element leaves 0 or an empty text.
int RunEvents(const Options& options)
{
    int rc = kExitOk;
    if (!NoArguments(options, kEventsHelp, rc))
        return rc;
    Session session;
    std::string error;
    if (!session.Open(options, error))
        return Fail(kExitUsage, error);
    session.WaitForFirstConnection();
    int32_t status = 0;
    HVALUE events = hvCreate();
    if (!ReadOwnTag(session, "IO.ZolanEvent", events, status)) {
        hvRelease(events);
        return Fail(kExitRequestFailed, "reading the events failed: " + StatusText(status));
    }
    // The JSON array is collected whole and printed once at the end, so an empty event list prints
    // "[]".
    std::string json = "[";
    // pos is the cursor that hvListFirst sets up and hvListNext advances.
    uintptr_t pos = 0;
    for (HVALUE e = hvListFirst(events, &pos); e != 0; e = hvListNext(events, &pos)) {
        int32_t type = 0, source = 0, number = 0;
        const char* text = nullptr;
        hvGetElemI32(e, 0, &type);
        hvGetElemI32(e, 1, &source);
        hvGetElemI32(e, 2, &number);
        hvGetElemStr(e, 3, &text);
        const std::string time = TimestampText(hvGetTimestamp(e));
        if (options.json)
            json += (json.size() > 1 ? "," : "") + std::string("{\"time\":") + JsonString(time) +
                    ",\"type\":" + std::to_string(type) + ",\"source\":" + std::to_string(source) +
                    ",\"number\":" + std::to_string(number) + ",\"text\":" + JsonString(text != nullptr ? text : "") +
                    "}";
        else
            std::printf("%s  type %d  source %d  number %d  %s\n", time.c_str(), type, source, number,
                        text != nullptr ? text : "");
    }
    if (options.json)
        std::printf("%s]\n", json.c_str());
    hvRelease(events);
    return kExitOk;
}

int RunStatus(const Options& options)
{
    int rc = kExitOk;
    if (!NoArguments(options, kStatusHelp, rc))
        return rc;
    Session session;
    std::string error;
    if (!session.Open(options, error))
        return Fail(kExitUsage, error);
    session.WaitForFirstConnection();
    HVALUE online = hvCreate(), state = hvCreate();
    int32_t status = 0, on = 0, layer = 0;
    ReadOwnTag(session, "IO.WorkOnline", online, status);
    ReadOwnTag(session, "IO.PhysicalLayerStatus", state, status);
    hvGetI32(online, &on);
    hvGetI32(state, &layer);
    hvRelease(online);
    hvRelease(state);
    HVALUE log = hvCreate();
    int32_t logOn = 0;
    // The log state comes from the driver object's "LOG" status rather than from a tag. logOn
    // stays 0, shown as off, when that query fails.
    if (Z_SUCCEEDED(session.Object()->GetStatus("LOG", log)))
        hvGetI32(log, &logOn);
    hvRelease(log);
    if (options.json)
        std::printf("{\"online\":%s,\"physicalLayer\":%d,\"state\":\"%s\",\"log\":%s,\"logFile\":%s}\n",
                    on != 0 ? "true" : "false", layer, StateName(layer), logOn != 0 ? "true" : "false",
                    JsonString(session.LogFile()).c_str());
    else
        std::printf("online:          %s\nphysical layer:  %s (%d)\nlog:             %s%s\n", on != 0 ? "yes" : "no",
                    StateName(layer), layer, logOn != 0 ? "on, " : "off", logOn != 0 ? session.LogFile().c_str() : "");
    return kExitOk;
}

// Stores IO.StartOffline ("1" for offline, "0" for online) first. offline stops there. online goes
// on to start the driver and report the physical layer, and it succeeds only when the layer is 2
// (connected).
int RunOnline(const Options& options, bool online)
{
    int rc = kExitOk;
    if (!NoArguments(options, kOnlineHelp, rc))
        return rc;
    rc = SetFileParameter(options, "IO.StartOffline", online ? "0" : "1", HV_I32);
    if (rc != kExitOk || !online) {
        if (rc == kExitOk)
            std::printf("the driver starts offline from now on\n");
        return rc;
    }
    Session session;
    std::string error;
    if (!session.Open(options, error))
        return Fail(kExitUsage, error);
    session.WaitForFirstConnection();
    HVALUE state = hvCreate();
    int32_t status = 0, layer = 0;
    ReadOwnTag(session, "IO.PhysicalLayerStatus", state, status);
    hvGetI32(state, &layer);
    hvRelease(state);
    std::printf("online, physical layer %s (%d)\n", StateName(layer), layer);
    return layer == 2 ? kExitOk : kExitRequestFailed;
}

// Works without a Session. It loads the library, reads the settings, takes a driver object
// directly, attaches the settings and asks for the tag-import interface. The release order is
// importer, settings detach, driver, settings.
int RunBrowse(const Options& options)
{
    int rc = kExitOk;
    if (!NoArguments(options, kBrowseHelp, rc))
        return rc;
    DriverLibrary library;
    std::string error;
    if (!library.Load(options.libraryPath, error))
        return Fail(kExitUsage, error);
    HVALUE settings = ReadSettingsFile(options.settingsPath, error);
    if (settings == 0)
        return Fail(kExitUsage, error);
    IIODriverInstance* driver = nullptr;
    // Only a return value of 1 is taken as having been given a driver object.
    if (library.GetDriverObject(&driver) != 1) {
        hvRelease(settings);
        return Fail(kExitUsage, "the driver gave no driver object");
    }
    driver->SetSettingsHandle(settings);
    void* importer = nullptr;
    std::string out = options.json ? "[" : "";
    // ZE_NOINTERFACE remains the result when the driver does not offer the import interface.
    int32_t status = ZE_NOINTERFACE;
    if (Z_SUCCEEDED(driver->QueryInterface(IID_IIOImportTags, &importer)) && importer != nullptr) {
        // The browser tree lives only inside this block, so ImportTags must be finished with it
        // before the block ends.
        PrintingBrowser browser(0, options.json, &out);
        status = static_cast<IIOImportTags*>(importer)->ImportTags(&browser);
        static_cast<IIOImportTags*>(importer)->Release();
    }
    driver->SetSettingsHandle(0);
    driver->Release();
    hvRelease(settings);
    if (Z_FAILED(status))
        return Fail(kExitRequestFailed, "the tag browser failed: " + StatusText(status));
    // The tree is printed only after the browser succeeded, so a failure prints no partial tree.
    std::fputs((out + (options.json ? "]\n" : "")).c_str(), stdout);
    return kExitOk;
}

// Accepts exactly "on", "off" or "file PATH". Enable is stored as HV_I32 1 or 0, and the path as a
// string.
int RunLog(const Options& options)
{
    if (options.help) {
        std::fputs(kLogHelp, stdout);
        return kExitOk;
    }
    std::vector<std::string> words(options.words.begin() + 1, options.words.end());
    StripSeparator(words);
    if (words.size() == 1 && (words[0] == "on" || words[0] == "off"))
        return SetFileParameter(options, "IO.Log.Enable", words[0] == "on" ? "1" : "0", HV_I32);
    if (words.size() == 2 && words[0] == "file")
        return SetFileParameter(options, "IO.Log.Filename", words[1], HV_STR);
    return Fail(kExitUsage, "log needs on, off or file PATH (see mbdrv log --help)");
}

} // namespace mbdrv
