/*
 * Converts the driver's settings handle to and from an editable text and keeps that text in a
 * file. The standard shape is an HV_HVAL array with an odd count. Element 0 is a header, and every
 * later pair is a name string followed by its value. FormatSettings writes that shape as a header
 * line and NAME = VALUE lines, and any other handle as one "raw = VALUE" line. ParseSettings
 * rebuilds either form through SyntaxReader. ReadSettingsFile and WriteSettingsFile add whole-file
 * input and output, and FindParameter and SetParameter look up and change pairs by name without
 * regard to ASCII case.
 */
#include "settings_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "text_case.h"
#include "value_syntax.h"

namespace mbdrv {
namespace {

// Put at the top of every formatted text; each of its lines starts with '#', which SkipBlanks
// discards up to the line feed, so parsing never sees it.
constexpr const char* kFileComment =
    "# Settings of the Modbus driver, kept by mbdrv. One parameter per line: NAME = TYPE VALUE.\n"
    "# Types: i8 u8 i16 u16 i32 u32 r32 r64 str time null; arrays TYPE[] {a, b}; hval[] {...}; list {...}.\n";

// Decides whether a name may be written bare or must be quoted. The accepted characters are those
// of IsWordChar without '[' and ']', so a bare name reads back as one Word token. An empty name is
// quoted as "", and the two keywords that can begin a file are always quoted.
bool IsPlainName(std::string_view name)
{
    if (name.empty() || name == "header" || name == "raw")
        return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                  c == '$' || c == '-' || c == '+' || c == ':';
        if (!ok)
            return false;
    }
    return true;
}

// Whether a handle has the standard shape: an array of values with an odd count whose name
// elements are plain strings.
bool HasStandardShape(HVALUE settings)
{
    // Only an array of values qualifies; a single value or an array of another element type goes
    // to the raw form.
    if (hvGetType(settings) != (HV_HVAL | HV_ARRAY))
        return false;
    // The line form writes no attributes for the outer array, so a handle with a quality or
    // timestamp must take the raw form, which keeps them.
    if (hvGetQuality(settings) != HV_QUALITY_GOOD || hvGetTimestamp(settings) != 0.0)
        return false;
    uint16_t count = hvGetCount(settings);
    // A header plus whole pairs needs an odd count: 5 is header + 2 pairs, while 0 or 4 cannot be
    // split that way.
    if (count == 0 || count % 2 == 0)
        return false;
    for (uint16_t i = 1; i < count; i += 2) {
        HVALUE name = hvGetElemValue(settings, i);
        // Names are written without type or attributes, so a name element that is not a plain good
        // string with no timestamp would not read back unchanged.
        bool plain = hvGetType(name) == HV_STR && hvGetQuality(name) == HV_QUALITY_GOOD && hvGetTimestamp(name) == 0.0;
        // Each handle from hvGetElemValue is released as soon as it has been checked.
        hvRelease(name);
        if (!plain)
            return false;
    }
    return true;
}

} // namespace

std::string FormatSettings(HVALUE settings)
{
    std::string text = kFileComment;
    // The raw form writes the whole handle through FormatValue, attributes included, so any shape
    // survives a save.
    if (!HasStandardShape(settings)) {
        text += "raw = " + FormatValue(settings) + "\n";
        return text;
    }
    uint16_t count = hvGetCount(settings);
    HVALUE header = hvGetElemValue(settings, 0);
    // The header has no '=': ParseSettings reads the word "header" and then a value directly.
    text += "header " + FormatValue(header) + "\n";
    hvRelease(header);
    // With an odd count this visits every pair: for count 5, i is 1 and 3, with values at 2 and 4.
    for (uint16_t i = 1; i + 1 < count; i += 2) {
        const char* name = nullptr;
        hvGetElemStr(settings, i, &name);
        // A missing string is treated as empty, which IsPlainName refuses, so it is written as "".
        std::string_view n = name != nullptr ? name : "";
        text += IsPlainName(n) ? std::string(n) : QuoteString(n);
        HVALUE value = hvGetElemValue(settings, static_cast<uint16_t>(i + 1));
        text += " = " + FormatValue(value) + "\n";
        hvRelease(value);
    }
    return text;
}

// The first word, read unquoted, selects the form. "raw" must be followed by '=' and one value
// that ends the text. "header" is followed by a value and then NAME = VALUE pairs up to the end.
// Every failure returns 0 with error set and every handle built so far released.
HVALUE ParseSettings(std::string_view text, std::string& error)
{
    SyntaxReader reader(text);
    // AtEnd skips blanks and comments, so a text of only comments is also refused.
    if (reader.AtEnd()) {
        error = "the file holds no settings";
        return 0;
    }
    std::string word;
    if (!reader.ReadName(word, false, error))
        return 0;
    if (word == "raw") {
        if (!reader.Expect('=', error))
            return 0;
        HVALUE value = reader.ReadValue(error);
        // A failed ReadValue returns 0 with its own message already in error.
        if (value != 0 && !reader.AtEnd()) {
            error = "line " + std::to_string(reader.Line()) + ": nothing may follow a raw value";
            hvRelease(value);
            return 0;
        }
        return value;
    }
    if (word != "header") {
        error = "line " + std::to_string(reader.Line()) + ": the file must begin with 'header'";
        return 0;
    }
    std::vector<HVALUE> elements;
    // The line of each name, folded to lower case as the driver compares names: a name given
    // twice would leave it to the driver which of the two values counts.
    std::map<std::string, unsigned, LessNoCase> lines;
    auto releaseAll = [&elements]() {
        for (HVALUE v : elements)
            hvRelease(v);
    };
    HVALUE header = reader.ReadValue(error);
    if (header == 0)
        return 0;
    elements.push_back(header);
    while (!reader.AtEnd()) {
        // Each pass adds two elements, so this keeps the total within the uint16_t count of the
        // array: at 65533 it passes and reaches 65535, and the next pass fails.
        if (elements.size() + 2 > UINT16_MAX) {
            error = "line " + std::to_string(reader.Line()) + ": too many parameters";
            releaseAll();
            return 0;
        }
        std::string name;
        unsigned line = 0;
        // Parameter names may be quoted; line receives the line of the name for the duplicate
        // message.
        if (!reader.ReadName(name, true, error, &line) || !reader.Expect('=', error)) {
            releaseAll();
            return 0;
        }
        // The name as the handle keeps it: a string value ends at its first zero byte.
        const std::string stored(name.c_str());
        const auto [first, added] = lines.emplace(stored, line);
        if (!added) {
            error = "line " + std::to_string(line) + ": parameter '" + stored + "' is already set on line " +
                    std::to_string(first->second);
            releaseAll();
            return 0;
        }
        HVALUE nameValue = hvCreate();
        if (nameValue == 0 || !hvSetStr(nameValue, name.c_str())) {
            hvRelease(nameValue);
            error = "out of memory";
            releaseAll();
            return 0;
        }
        elements.push_back(nameValue);
        HVALUE value = reader.ReadValue(error);
        if (value == 0) {
            releaseAll();
            return 0;
        }
        elements.push_back(value);
    }
    // The array is built only at the end, once the number of elements is known.
    HVALUE settings = hvCreate();
    bool ok = settings != 0 && hvMakeArray(settings, HV_HVAL, static_cast<uint16_t>(elements.size()));
    for (size_t i = 0; ok && i < elements.size(); ++i)
        ok = hvSetElemValue(settings, static_cast<uint16_t>(i), elements[i]) != 0;
    // The vector's references are released on success and on failure alike.
    releaseAll();
    if (!ok) {
        hvRelease(settings);
        error = "out of memory";
        return 0;
    }
    return settings;
}

// Binary mode passes '\r' bytes through unchanged; SkipBlanks treats them as blanks.
HVALUE ReadSettingsFile(const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return 0;
    }
    std::ostringstream content;
    content << in.rdbuf();
    // bad() reports a failure while copying the stream; the parse runs only on a text read whole.
    if (in.bad()) {
        error = "cannot read '" + path + "'";
        return 0;
    }
    std::string message;
    HVALUE settings = ParseSettings(content.str(), message);
    // The parser's message already holds "line N: ...", so only the path is put in front.
    if (settings == 0)
        error = "settings file '" + path + "': " + message;
    return settings;
}

// The text is formatted first, then written to path + ".tmp", closed, and renamed over path, so
// the target is changed only by the rename.
bool WriteSettingsFile(const std::string& path, HVALUE settings, std::string& error)
{
    std::string text = FormatSettings(settings);
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot write '" + temporary + "': " + std::strerror(errno);
            return false;
        }
        out << text;
        // Flushing makes write errors show in the stream state before the check below.
        out.flush();
        if (!out) {
            error = "cannot write '" + temporary + "'";
            return false;
        }
    }
    std::error_code ec;
    // On failure the temporary file is removed and path is left as it was.
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        error = "cannot replace '" + path + "': " + ec.message();
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

// Returns the index of the value element, which is always even and at least 2, so 0 can mean
// absent. With a match on element 3 it returns 4. Elements that are not strings are skipped, and
// with an even count the last unpaired element is never examined.
uint16_t FindParameter(HVALUE settings, std::string_view name)
{
    if (hvGetType(settings) != (HV_HVAL | HV_ARRAY))
        return 0;
    uint16_t count = hvGetCount(settings);
    for (uint16_t i = 1; i + 1 < count; i += 2) {
        const char* n = nullptr;
        if (hvGetElemStr(settings, i, &n) && n != nullptr && EqualNoCase(n, name))
            return static_cast<uint16_t>(i + 1);
    }
    return 0;
}

// Puts value itself (not a copy) into the pair of the name, or into a new pair.
static bool StoreParameter(HVALUE settings, std::string_view name, HVALUE value, std::string& error);

// Needs an array of values with at least the header element; the caller's value is cloned and the
// clone is stored.
bool SetParameter(HVALUE settings, std::string_view name, HVALUE value, std::string& error)
{
    if (hvGetType(settings) != (HV_HVAL | HV_ARRAY) || hvGetCount(settings) == 0) {
        error = "the settings hold no parameter list";
        return false;
    }
    // An element holds the value it is given, not a copy: the caller's handle must stay its own.
    HVALUE copy = hvClone(value);
    if (copy == 0) {
        error = "cannot store the value";
        return false;
    }
    const bool ok = StoreParameter(settings, name, copy, error);
    // The local reference to the clone is released whether or not storing succeeded.
    hvRelease(copy);
    return ok;
}

// An existing pair has only its value element replaced. A new name is added by building an array
// two elements longer, copying every element into it, appending the name and the value, and
// copying the whole into settings.
static bool StoreParameter(HVALUE settings, std::string_view name, HVALUE value, std::string& error)
{
    uint16_t index = FindParameter(settings, name);
    if (index != 0) {
        if (hvSetElemValue(settings, index, value))
            return true;
        error = "cannot store the value";
        return false;
    }
    uint16_t count = hvGetCount(settings);
    // count + 2 must fit in uint16_t: 65533 grows to 65535, and 65534 is refused.
    if (count > UINT16_MAX - 2) {
        error = "too many parameters";
        return false;
    }
    HVALUE nameValue = hvCreate();
    HVALUE grown = hvCreate();
    // The string_view may not end in a zero byte, so the name goes through a std::string to get
    // one.
    bool ok = nameValue != 0 && grown != 0 && hvSetStr(nameValue, std::string(name).c_str()) &&
              hvMakeArray(grown, HV_HVAL, static_cast<uint16_t>(count + 2));
    for (uint16_t i = 0; ok && i < count; ++i) {
        HVALUE element = hvGetElemValue(settings, i);
        ok = hvSetElemValue(grown, i, element) != 0;
        hvRelease(element);
    }
    ok = ok && hvSetElemValue(grown, count, nameValue) &&
         hvSetElemValue(grown, static_cast<uint16_t>(count + 1), value) && hvCopy(settings, grown);
    hvRelease(nameValue);
    hvRelease(grown);
    if (!ok)
        error = "out of memory";
    return ok;
}

} // namespace mbdrv
