// Remembers, per slave, the last exception answer and the tag address of the request that
// caused it, for the exception status tag.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "hv.h"

class CIOApi;

namespace ModbusLayer {

// The text of an exception code ("ILLEGAL DATA ADDRESS", ...).
const char* ExceptionText(uint8_t code);

struct CIMBExceptionReporter {
    virtual int32_t ReportException(const CIOApi* logContext, uint16_t slave, uint32_t function, uint8_t code,
                                    bool log) = 0;
    virtual int32_t ReportSuccess(const CIOApi* logContext, uint16_t slave) = 0;

protected:
    ~CIMBExceptionReporter() = default;
};

class CMBExceptionReporter final : public CIMBExceptionReporter {
public:
    struct ExceptionRecord {
        uint8_t code = 0;
        uint16_t n2 = 0;
        uint16_t n3 = 0;
        uint16_t n4 = 0;
        uint16_t blockSize = 0;
        double time = 0;
    };

    int32_t ReportException(const CIOApi* logContext, uint16_t slave, uint32_t function, uint8_t code,
                            bool log) override;
    int32_t ReportSuccess(const CIOApi* logContext, uint16_t slave) override;

    void SetRequestContext(uint16_t slave, uint16_t n2, uint16_t n3, uint16_t n4, uint16_t blockSize);
    int32_t ReadExceptionStatus(uint16_t slave, HVALUE value, uint16_t elementCount);
    int32_t WriteExceptionStatus(uint16_t slave, HVALUE value);

    ExceptionRecord Current(uint16_t slave) const;

private:
    void Record(uint16_t slave, uint8_t code);
    // The record of an answer of the code from the slave, in the slave's request context, now.
    ExceptionRecord RecordOf(uint16_t slave, uint8_t code);

    struct Context {
        uint16_t n2 = 0, n3 = 0, n4 = 0, blockSize = 0;
    };
    // Every slave address (16-bit with CMS addressing) has its own entry.
    std::unordered_map<uint16_t, Context> context_;
    std::unordered_map<uint16_t, ExceptionRecord> current_;
    std::unordered_map<uint16_t, ExceptionRecord> pending_;
    // The slaves whose pending record (a good answer after an exception) is newer than
    // their current one. Kept per slave so that one slave's answers never move or hide
    // another's exception.
    std::unordered_set<uint16_t> pendingIsNewer_;
    // The framing layer reports from the connection thread while the status tag is read on
    // the host's thread.
    mutable std::recursive_mutex lock_;
};

} // namespace ModbusLayer
