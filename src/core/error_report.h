// Reports of the driver's failures: a log line and an entry in the error history that the
// context's globals keep, when they keep one. Every layer reports through ReportError.
#pragma once

#include <cstdint>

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

} // namespace ErrorEventServices

// Formats a failure message; writes it to the log (DRIVER) when log is set and hands it to
// the context's globals, which record it in their error history when they keep one.
void ReportError(const CIOApi* context, bool log, int32_t errorClass, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The time of a report: the host's current time taken once, then advanced by the monotonic
// clock, so that entries keep their order even when the wall clock is set back.
HVTIME ReportTime();
