#include "modbus/modbus_globals.h"

void CModbusGlobals::LinkErrorHistory(ErrorEventServices::CErrorEventBuffer* history)
{
    std::lock_guard<std::mutex> guard(historyLock_);
    history_ = history;
}

void CModbusGlobals::RecordError(int32_t errorClass, const char* message, const HVTIME& time)
{
    // The link is held while recording so that the history cannot be removed meanwhile.
    std::lock_guard<std::mutex> guard(historyLock_);
    if (ErrorEventServices::CErrorEventBuffer* history = history_.load())
        history->Insert(errorClass, message, time);
}
