// Reading, writing and polling tags.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "commands.h"
#include "session.h"
#include "status_text.h"
#include "value_display.h"
#include "value_syntax.h"
#include "write_values.h"
#include "zolan/status.h"

namespace mbdrv {
namespace {

const char* const kReadHelp = "Usage: mbdrv read TAG [--count N]\n"
                              "\n"
                              "Starts the driver with the settings file, reads TAG once and prints its value.\n"
                              "TAG is N1.N2.N3.N4 (slave, operation, qualifier, address; N1 -1 for the driver's own\n"
                              "tags) or the name of one of the driver's own tags, such as IO.PhysicalLayerStatus.\n"
                              "--count N reads a block of N elements. --json prints one JSON object.\n";

const char* const kWriteHelp =
    "Usage: mbdrv write TAG VALUE... [--type T]\n"
    "\n"
    "Starts the driver and writes the values to TAG (several values write a block).\n"
    "Each value is read in the data type of the tag's operation (as the operations table in\n"
    "ModiconModbus.ConfigFile gives it), or in the type of the driver's own tag; a value that\n"
    "does not fit that type is refused and nothing is written. Values of a structure type go\n"
    "as numbers or texts for the driver to convert. --type T gives the type of every value\n"
    "instead (i8 u8 i16 u16 i32 u32 r32 r64 str time).\n";

const char* const kPollHelp = "Usage: mbdrv poll TAG... [--interval MS] [--rounds N]\n"
                              "\n"
                              "Reads the tags again and again (every 1000 ms unless --interval says otherwise) and\n"
                              "prints a line whenever a value, its quality or the result changes. Ctrl-C ends it with\n"
                              "a summary of reads, failures and time-outs. --rounds N stops after N rounds.\n";

// Set by the signal handler and read by RunPoll's loops; an atomic so the two can share it.
std::atomic<bool> g_interrupted{false};

void OnInterrupt(int) { g_interrupted = true; }

// Local wall-clock time as hh:mm:ss.mmm. The milliseconds are tv_nsec / 1000000, so 123456789 ns
// gives "123".
std::string Now()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm parts{};
    localtime_r(&ts.tv_sec, &parts);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03ld", parts.tm_hour, parts.tm_min, parts.tm_sec,
                  ts.tv_nsec / 1000000);
    return text;
}

// Builds the output for one result, as a JSON object or as a plain line. Value, quality and
// timestamp are included only on success, and detail only on failure. The plain line adds the
// quality only when it is not good and never shows the timestamp.
std::string ReadLine(const TagAddress& tag, int32_t status, HVALUE value, const std::string& detail, bool json)
{
    if (json) {
        std::string text = "{\"tag\":" + JsonString(tag.text) + ",\"status\":" + JsonString(StatusText(status));
        if (Z_SUCCEEDED(status)) {
            text += ",\"value\":" + JsonValue(value) + ",\"quality\":" + std::to_string(hvGetQuality(value)) +
                    ",\"timestamp\":" + JsonString(TimestampText(hvGetTimestamp(value)));
        } else if (!detail.empty()) {
            text += ",\"error\":" + JsonString(detail);
        }
        return text + "}";
    }
    if (Z_FAILED(status))
        return tag.text + " failed: " + StatusText(status) + (detail.empty() ? "" : " (" + detail + ")");
    std::string text = tag.text + " = " + HumanValue(value);
    if (hvGetQuality(value) != HV_QUALITY_GOOD)
        text += " (quality " + std::to_string(hvGetQuality(value)) + ")";
    return text;
}

// --count must be from 1 to 65535, so it fits the uint16_t. Returns an exit code, kExitOk when the
// count was accepted.
int TakeCount(std::vector<std::string>& words, uint16_t& count)
{
    std::string error;
    long n = 1;
    if (!TakeNumberOption(words, "--count", 1, 65535, n, error))
        return Fail(kExitUsage, error);
    count = static_cast<uint16_t>(n);
    return kExitOk;
}

// The rule by which the texts of a write become values: the explicit type, the type of a
// library tag given by name, or the data type of the tag's operation.
WriteRule RuleForWrite(Session& session, const TagAddress& tag, const IORequest& request, int explicitType,
                       uint8_t libraryType)
{
    // An explicit --type wins; -1 means none was given.
    if (explicitType >= 0)
        return RuleForType(static_cast<uint8_t>(explicitType));
    // n1 0xFFFF marks the driver's own tags (N1 -1 in the help). Such a tag given by number rather
    // than by name gets the default WriteRule.
    if (request.n1 == 0xFFFF)
        return tag.name.empty() ? WriteRule{} : RuleForLibraryTag(tag.text, libraryType);
    OperationInfo operation;
    if (!FindOperation(session.Settings(), request.n2, operation))
        return WriteRule{}; // the driver reports the missing operation
    return RuleForOperation(request.n2, operation);
}

} // namespace

int RunRead(const Options& options)
{
    if (options.help) {
        std::fputs(kReadHelp, stdout);
        return kExitOk;
    }
    std::vector<std::string> words(options.words.begin() + 1, options.words.end());
    uint16_t count = 1;
    if (int rc = TakeCount(words, count); rc != kExitOk)
        return rc;
    std::string error;
    if (!RejectUnknownOptions(words, error))
        return Fail(kExitUsage, error);
    StripSeparator(words);
    if (words.size() != 1)
        return Fail(kExitUsage, "read needs one TAG (see mbdrv read --help)");
    TagAddress tag;
    if (!ParseTagAddress(words[0], tag, error))
        return Fail(kExitUsage, error);
    Session session;
    if (!session.Open(options, error))
        return Fail(kExitUsage, error);
    IORequest request;
    if (!session.MakeRequest(tag, false, count, request, error))
        return Fail(kExitUsage, error);
    HVALUE value = hvCreate();
    std::string statusText;
    // Both renderings are built before the value is released: the requested form for standard
    // output and the plain form for the failure message.
    int32_t status = session.IO(request, value, &statusText);
    std::string detail = Z_FAILED(status) ? session.FailureDetail(request, statusText) : "";
    std::string line = ReadLine(tag, status, value, detail, options.json);
    std::string plain = ReadLine(tag, status, value, detail, false);
    hvRelease(value);
    if (Z_FAILED(status)) {
        // JSON for the script on standard output, and the plain line for the person.
        if (options.json)
            std::printf("%s\n", line.c_str());
        return Fail(kExitRequestFailed, "read " + plain);
    }
    std::printf("%s\n", line.c_str());
    return kExitOk;
}

// The session is opened and the request made before any value is parsed, because the parsing rule
// depends on the settings' operations table or the own tag's type. Every value is parsed before
// anything is written.
int RunWrite(const Options& options)
{
    if (options.help) {
        std::fputs(kWriteHelp, stdout);
        return kExitOk;
    }
    std::vector<std::string> words(options.words.begin() + 1, options.words.end());
    std::string typeName, error;
    bool hasType = false;
    if (!TakeOption(words, "--type", typeName, hasType, error))
        return Fail(kExitUsage, error);
    if (!RejectUnknownOptions(words, error))
        return Fail(kExitUsage, error);
    StripSeparator(words);
    if (words.size() < 2)
        return Fail(kExitUsage, "write needs a TAG and at least one VALUE (see mbdrv write --help)");
    int type = -1;
    if (hasType) {
        type = TypeFromKeyword(typeName);
        // HV_HVAL is a keyword TypeFromKeyword knows, but it is refused here as a value type.
        if (type < 0 || type == HV_HVAL)
            return Fail(kExitUsage, "unknown type '" + typeName + "'");
    }
    TagAddress tag;
    if (!ParseTagAddress(words[0], tag, error))
        return Fail(kExitUsage, error);
    const size_t count = words.size() - 1;
    // The count travels as uint16_t in MakeRequest and hvMakeArray.
    if (count > 65535)
        return Fail(kExitUsage, "too many values");
    Session session;
    IORequest request;
    uint8_t libraryType = HV_NULL;
    if (!session.Open(options, error) ||
        !session.MakeRequest(tag, true, static_cast<uint16_t>(count), request, error, &libraryType))
        return Fail(kExitUsage, error);
    // Every value is checked before anything is sent.
    const WriteRule rule = RuleForWrite(session, tag, request, type, libraryType);
    std::vector<HVALUE> items;
    // Releases the parsed values on both the error path and the success path.
    auto releaseItems = [&items] {
        for (HVALUE v : items)
            hvRelease(v);
    };
    for (size_t i = 1; i < words.size(); ++i) {
        items.push_back(hvCreate());
        if (!ParseWriteValue(words[i], rule, items.back(), error)) {
            releaseItems();
            return Fail(kExitUsage, error);
        }
    }
    HVALUE value = hvCreate();
    if (count == 1) {
        hvCopy(value, items[0]);
    } else {
        hvMakeArray(value, HV_HVAL, static_cast<uint16_t>(count));
        for (size_t i = 0; i < count; ++i)
            hvSetElemValue(value, static_cast<uint16_t>(i), items[i]);
    }
    releaseItems();
    std::string statusText;
    int32_t status = session.IO(request, value, &statusText);
    hvRelease(value);
    if (Z_FAILED(status)) {
        std::string detail = session.FailureDetail(request, statusText);
        if (options.json)
            std::printf("{\"tag\":%s,\"status\":%s,\"error\":%s}\n", JsonString(tag.text).c_str(),
                        JsonString(StatusText(status)).c_str(), JsonString(detail).c_str());
        return Fail(kExitRequestFailed, "write " + tag.text + " failed: " + StatusText(status) +
                                            (detail.empty() ? "" : " (" + detail + ")"));
    }
    if (options.json)
        std::printf("{\"tag\":%s,\"status\":%s}\n", JsonString(tag.text).c_str(),
                    JsonString(StatusText(status)).c_str());
    else
        std::printf("%s written\n", tag.text.c_str());
    // The driver's own settings and its online state last as long as this command's driver.
    if (request.n1 == 0xFFFF && request.n3 == 0 && request.n4 >= 3)
        std::fprintf(stderr, "mbdrv: note: this lasts only while the command runs; mbdrv config set, online and "
                             "offline change the settings file\n");
    return kExitOk;
}

// --interval is 0 to 86400000 (one day) and --rounds 1 to 1e9. With rounds left at -1, polling
// goes on until a signal arrives. Exits with a failure only when every read failed.
int RunPoll(const Options& options)
{
    if (options.help) {
        std::fputs(kPollHelp, stdout);
        return kExitOk;
    }
    std::vector<std::string> words(options.words.begin() + 1, options.words.end());
    std::string error;
    long interval = 1000, rounds = -1; // -1: until Ctrl-C
    if (!TakeNumberOption(words, "--interval", 0, 86400000, interval, error) ||
        !TakeNumberOption(words, "--rounds", 1, 1000000000, rounds, error))
        return Fail(kExitUsage, error);
    if (!RejectUnknownOptions(words, error))
        return Fail(kExitUsage, error);
    StripSeparator(words);
    if (words.empty())
        return Fail(kExitUsage, "poll needs at least one TAG (see mbdrv poll --help)");
    std::vector<TagAddress> tags(words.size());
    for (size_t i = 0; i < words.size(); ++i)
        if (!ParseTagAddress(words[i], tags[i], error))
            return Fail(kExitUsage, error);
    Session session;
    if (!session.Open(options, error))
        return Fail(kExitUsage, error);
    // The requests are built once, before polling, so a bad tag stops the command before the first
    // read.
    std::vector<IORequest> requests(tags.size());
    for (size_t i = 0; i < tags.size(); ++i)
        if (!session.MakeRequest(tags[i], false, 1, requests[i], error))
            return Fail(kExitUsage, error);

    // The handlers are installed only after setup, so Ctrl-C during startup keeps its default
    // effect. No SA_RESTART is set.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    unsigned long reads = 0, failures = 0, timeouts = 0;
    // Keyed by tag index. The missing key reads as an empty string, so each tag's first result is
    // always printed.
    std::map<size_t, std::string> last;
    for (long round = 0; !g_interrupted && (rounds < 0 || round < rounds); ++round) {
        for (size_t i = 0; i < tags.size() && !g_interrupted; ++i) {
            HVALUE value = hvCreate();
            IORequest request = requests[i];
            std::string statusText;
            int32_t status = session.IO(request, value, &statusText);
            ++reads;
            if (Z_FAILED(status))
                ++failures;
            // A time-out is counted both as a failure and as a time-out.
            if (status == ZE_TIMEOUT)
                ++timeouts;
            std::string line =
                ReadLine(tags[i], status, value, Z_FAILED(status) ? session.FailureDetail(request, statusText) : "",
                         options.json);
            // Only changed lines are printed. A JSON line includes the timestamp, so a new
            // timestamp alone prints; a plain line does not, so it prints only when the status,
            // value, quality or detail change.
            if (last[i] != line) {
                last[i] = line;
                if (options.json)
                    std::printf("%s\n", line.c_str());
                else if (Z_SUCCEEDED(status) && hvGetTimestamp(value) != 0)
                    std::printf("%s %s @ %s\n", Now().c_str(), line.c_str(),
                                TimestampText(hvGetTimestamp(value)).c_str());
                else
                    std::printf("%s %s\n", Now().c_str(), line.c_str());
                std::fflush(stdout);
            }
            hvRelease(value);
        }
        // Leaving after the last round avoids one last useless pause.
        if (rounds >= 0 && round + 1 >= rounds)
            break;
        // For example, an interval of 1500 gives {1 s, 500000000 ns}.
        timespec pause{interval / 1000, (interval % 1000) * 1000000L};
        nanosleep(&pause, nullptr); // a signal ends it early
    }
    if (options.json)
        std::printf("{\"reads\":%lu,\"failures\":%lu,\"timeouts\":%lu}\n", reads, failures, timeouts);
    else
        std::printf("%lu reads, %lu failures, %lu time-outs\n", reads, failures, timeouts);
    // An interrupt before any read leaves reads and failures both at 0, which exits with kExitOk.
    return failures > 0 && failures == reads ? kExitRequestFailed : kExitOk;
}

} // namespace mbdrv
