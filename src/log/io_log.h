// The trace of one tag request: opened when the request starts, written as one line (or a
// few, for lists) in the TAG category when it ends.
#pragma once

#include <cstdint>

#include "hv.h"
#include "log/io_logger.h"
#include "log/trace_text.h"
#include "zolan/records.h"

class CIOLog {
public:
    // request and the addresses of its value and of its result status stay valid until
    // Close. The logger may be null (nothing is written).
    CIOLog(IIOLogger* logger, const IORequest* request, const HVALUE* value, const int32_t* status);
    CIOLog(const CIOLog&) = delete;
    CIOLog& operator=(const CIOLog&) = delete;
    // Closes the trace if Close was not called.
    ~CIOLog();

    // Writes the closing line(s) with the current status; later calls do nothing. A null
    // request writes nothing; a null status address counts as a failure (E_POINTER).
    void Close();

private:
    HVALUE Value() const;
    void CloseRead(double seconds, int32_t result);
    void CloseListRead(double seconds, HVALUE list);
    void CloseWrite(double seconds, int32_t result);

    IIOLogger* logger_;
    const IORequest* request_;
    const HVALUE* value_;
    const int32_t* status_;
    uint64_t startNs_;
    bool closed_ = false;
    char text_[ztrace::kTagTextCapacity + 1];
};
