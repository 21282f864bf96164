// The Modbus driver's error history: the 50 newest failure reports, read oldest first.
// ReportError (core/error_report.h) fills it through the Modbus globals.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>

#include "core/error_report.h"
#include "hv.h"

namespace ErrorEventServices {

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
