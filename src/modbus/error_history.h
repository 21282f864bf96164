// Reports of the Modbus driver's failures: a log line and, when the error history is
// enabled, an entry in it (the 50 newest are kept, read oldest first).
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>

#include "core/io_api.h"
#include "hv.h"

namespace ErrorEventServices {

enum ErrorClass : int32_t {
    kTimeout = 1,
    kProtocol = 2,
    kConfiguration = 3,
    kConnection = 4,
    kOutOfMemory = 5,
    kInternal = 6,
    kException = 7,
};

struct SLogError {
    int32_t errorClass = 0;
    std::string message;
    HVTIME time{0, 0};
};

class CErrorEventBuffer {
public:
    static constexpr size_t kCapacity = 50;

    void Insert(int32_t errorClass, const char* message, const HVTIME& time);
    // Takes the oldest entry out; false when the history is empty.
    bool TakeOldest(SLogError& entry);
    size_t Count();

private:
    std::mutex lock_;
    std::list<SLogError> entries_; // newest first
};

} // namespace ErrorEventServices

// Formats a failure message; writes it to the log (DRIVER) when log is set and records it
// in the error history of the context's globals when that history is enabled.
void ReportError(const CIOApi* context, bool log, int32_t errorClass, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The time of a report: the host's current time taken once, then advanced by the monotonic
// clock, so that entries keep their order even when the wall clock is set back.
HVTIME ReportTime();
