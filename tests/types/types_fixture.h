// A Modbus driver globals object whose log goes to a temporary file and whose error
// history is linked, the conversions bound to it, and helpers for values and byte images.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "config/value_ref.h"
#include "hv.h"
#include "modbus/error_history.h"
#include "modbus/modbus_globals.h"
#include "core/data_buffer.h"
#include "support/temp_dir.h"
#include "types/data_type_casts.h"
#include "types/modbus_request.h"

namespace typestest {

using Bytes = std::vector<uint8_t>;

inline void Fill(DataBuffer& buffer, const Bytes& bytes)
{
    buffer.Clear();
    buffer.Append(bytes.data(), bytes.size());
}

inline Bytes BytesOf(const DataBuffer& buffer) { return Bytes(buffer.Data(), buffer.Data() + buffer.Length()); }

inline ModbusRequest Request(const char* type, int32_t size, uint16_t count, unsigned swapMask = 0)
{
    ModbusRequest request;
    request.typeName = type;
    request.size = size;
    request.count = count;
    request.swapBytes = (swapMask & 1u) != 0;
    request.swapWords = (swapMask & 2u) != 0;
    request.swapDWords = (swapMask & 4u) != 0;
    return request;
}

// A new array of `count` values, as the host makes it before a read.
inline HVALUE NewValueArray(uint16_t count)
{
    HVALUE value = hvCreate();
    hvMakeArray(value, HV_HVAL, count);
    return value;
}

inline double Number(HVALUE value, uint16_t i)
{
    double x = -12345.0;
    EXPECT_TRUE(hvGetElemR64(value, i, &x)) << "element " << i;
    return x;
}

inline std::string Text(HVALUE value, uint16_t i)
{
    const char* text = nullptr;
    EXPECT_TRUE(hvGetElemStr(value, i, &text)) << "element " << i;
    return text != nullptr ? text : "";
}

inline HVTIME Time(HVALUE value, uint16_t i)
{
    HVTIME time{0, 0};
    EXPECT_TRUE(hvGetElemTime(value, i, &time)) << "element " << i;
    return time;
}

// The host type of element i of an array of values.
inline uint8_t ElementType(HVALUE value, uint16_t i)
{
    ValueRef element(hvGetElemValue(value, i));
    return hvGetType(element.Get());
}

inline HVTIME TimeOf(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second,
                     uint16_t millisecond)
{
    HVCALENDAR calendar{year, month, day, hour, minute, second, millisecond, 0};
    HVTIME time{0, 0};
    EXPECT_TRUE(hvXToTime(&calendar, &time));
    return time;
}

class TypesTest : public ::testing::Test {
protected:
    TypesTest() : globals_(CModbusGlobals::Create(nullptr)), casts_(globals_)
    {
        globals_->Logger()->Open(logPath_.c_str());
        globals_->LinkErrorHistory(&history_);
    }
    ~TypesTest() override
    {
        globals_->LinkErrorHistory(nullptr);
        globals_->Release();
    }

    CModbusGlobals* globals() const { return globals_; }
    const DriverDataTypes::CModbusDataTypeCasts& casts() const { return casts_; }

    std::string LogText() const { return testing_support::ReadFile(logPath_); }
    // Whether a log line carries the message (under the DRIVER category).
    bool Logged(const std::string& message) const { return LogText().find("DRIVER\t" + message) != std::string::npos; }
    // Takes every entry out of the error history, oldest first, as "class:message".
    std::vector<std::string> TakeHistory()
    {
        std::vector<std::string> entries;
        ErrorEventServices::SLogError entry;
        while (history_.TakeOldest(entry))
            entries.push_back(std::to_string(entry.errorClass) + ":" + entry.message);
        return entries;
    }

private:
    testing_support::TempDir dir_;
    std::string logPath_ = dir_.File("types.log");
    ErrorEventServices::CErrorEventBuffer history_;
    CModbusGlobals* globals_;
    DriverDataTypes::CModbusDataTypeCasts casts_;
};

} // namespace typestest
