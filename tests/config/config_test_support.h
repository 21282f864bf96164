// Shared pieces of the parameter store tests: a store whose log goes to a file of its own,
// the lines read back from that file, and builders of owned value trees.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_data.h"
#include "config/value_ref.h"
#include "core/io_globals.h"
#include "hv.h"

namespace configtest {

// New handles; each returns a reference the caller owns.
inline HVALUE NewU32(uint32_t number)
{
    HVALUE value = hvCreate();
    hvSetU32(value, number);
    return value;
}

inline HVALUE NewI32(int32_t number)
{
    HVALUE value = hvCreate();
    hvSetI32(value, number);
    return value;
}

inline HVALUE NewR64(double number)
{
    HVALUE value = hvCreate();
    hvSetR64(value, number);
    return value;
}

inline HVALUE NewStr(const char* text)
{
    HVALUE value = hvCreate();
    hvSetStr(value, text);
    return value;
}

inline HVALUE NewNull() { return hvCreate(); }

// An array of values holding the given elements; it takes over their references.
inline HVALUE NewValueArray(const std::vector<HVALUE>& elements)
{
    HVALUE array = hvCreate();
    hvMakeArray(array, HV_HVAL, static_cast<uint16_t>(elements.size()));
    for (size_t i = 0; i < elements.size(); ++i) {
        hvSetElemValue(array, static_cast<uint16_t>(i), elements[i]);
        hvRelease(elements[i]);
    }
    return array;
}

inline HVALUE NewStringArray(const std::vector<std::string>& elements)
{
    HVALUE array = hvCreate();
    hvMakeArray(array, HV_STR, static_cast<uint16_t>(elements.size()));
    for (size_t i = 0; i < elements.size(); ++i)
        hvSetElemStr(array, static_cast<uint16_t>(i), elements[i].c_str());
    return array;
}

inline HVALUE NewU8Array(const std::vector<uint8_t>& elements)
{
    HVALUE array = hvCreate();
    hvMakeArray(array, HV_U8, static_cast<uint16_t>(elements.size()));
    for (size_t i = 0; i < elements.size(); ++i)
        hvSetElemU8(array, static_cast<uint16_t>(i), elements[i]);
    return array;
}

// The serialised form: the header text, then the given elements.
inline HVALUE NewSettings(const char* header, std::vector<HVALUE> elements)
{
    elements.insert(elements.begin(), NewStr(header));
    return NewValueArray(elements);
}

inline std::string ElemText(HVALUE array, uint16_t index)
{
    const char* text = nullptr;
    return hvGetElemStr(array, index, &text) && text != nullptr ? std::string(text) : std::string("<unreadable>");
}

inline std::vector<std::string> Names(const CConfigData& store)
{
    std::vector<std::string> names;
    store.ForEach([&](const std::string& name, HVALUE) { names.push_back(name); });
    return names;
}

// The handle the store holds for name (borrowed), 0 when absent.
inline HVALUE HeldHandle(const CConfigData& store, const std::string& wanted)
{
    HVALUE held = 0;
    store.ForEach([&](const std::string& name, HVALUE value) {
        if (name == wanted)
            held = value;
    });
    return held;
}

// True when the handle is no longer valid (its last reference was released). A handle
// that is still valid gets its extra reference back at once.
inline bool IsReleased(HVALUE value)
{
    if (!hvAddRef(value))
        return true;
    hvRelease(value);
    return false;
}

struct LogLine {
    std::string category;
    std::string message;
};

// A store bound to fresh globals whose logger writes to a file of the test's own.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/config_tests_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        logPath_ = folder_ + "/store.log";
        globals_ = CIOGlobals::Create(nullptr);
        ASSERT_NE(globals_, nullptr);
        globals_->Logger()->Open(logPath_.c_str());
        linesSeen_ = ReadLines().size();
        store_ = std::make_unique<CConfigData>(globals_);
    }

    void TearDown() override
    {
        store_.reset();
        if (globals_ != nullptr) {
            globals_->Logger()->Close();
            globals_->Release();
        }
        std::remove(logPath_.c_str());
        std::remove(folder_.c_str());
    }

    // Every line of the log file: the category named before the tab and the message after it.
    std::vector<LogLine> ReadLines() const
    {
        std::ifstream file(logPath_, std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        std::vector<LogLine> lines;
        const std::string text = content.str();
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find("\r\n", start);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(start, end - start);
            start = end + 2;
            const size_t tab = line.find('\t');
            if (tab == std::string::npos)
                continue;
            const size_t space = line.rfind(' ', tab);
            const size_t categoryStart = space == std::string::npos ? 0 : space + 1;
            lines.push_back({line.substr(categoryStart, tab - categoryStart), line.substr(tab + 1)});
        }
        return lines;
    }

    // The messages written since the last call (or since the log was opened), each checked
    // to be in the DRIVER category.
    std::vector<std::string> NewMessages()
    {
        std::vector<LogLine> lines = ReadLines();
        std::vector<std::string> messages;
        for (size_t i = linesSeen_; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].category, "DRIVER") << lines[i].message;
            messages.push_back(lines[i].message);
        }
        linesSeen_ = lines.size();
        return messages;
    }

    CConfigData& store() { return *store_; }

    std::string folder_;
    std::string logPath_;
    CIOGlobals* globals_ = nullptr;
    std::unique_ptr<CConfigData> store_;
    size_t linesSeen_ = 0;
};

} // namespace configtest
