// What a channel calls back on its owner from the connection thread: connection state
// changes, the frame hooks around a send, the receive of an answer, unsolicited frames and
// the events it reports. The host object implements it.
#pragma once

#include <cstdint>

#include "zolan/interfaces.h"

class DataBuffer;

struct IChannelOwner : IUnknown {
    virtual int32_t OnChannelConnected() = 0;                                          // 3
    virtual int32_t OnChannelDisconnected() = 0;                                       // 4
    virtual int32_t CanReceiveUnsolicited() = 0;                                       // 5
    virtual int32_t OnBeforeSend(DataBuffer* frame) = 0;                               // 6
    virtual int32_t OnFrameReceived(DataBuffer* frame) = 0;                            // 7
    virtual int32_t OnUnsolicitedFrame(DataBuffer* frame) = 0;                         // 8
    virtual int32_t ReceiveFrame(DataBuffer* receiveFrame, DataBuffer* sentFrame) = 0; // 9
    virtual int32_t ReportEvent(int32_t type, int32_t source, int32_t number, const char* format, ...)
        __attribute__((format(printf, 5, 6))) = 0;      // 10
    virtual int32_t OnAfterSend(DataBuffer* frame) = 0; // 11
};

// Event types and sources of ReportEvent.
namespace zevent {
constexpr int32_t kInformation = 0;
constexpr int32_t kWarning = 1;
constexpr int32_t kError = 2;

constexpr int32_t kSourceDriver = 0;
constexpr int32_t kSourceLibrary = -1;
constexpr int32_t kSourceSerial = -2;
constexpr int32_t kSourceModem = -3;
constexpr int32_t kSourceEthernet = -4;
constexpr int32_t kSourceRas = -5;
} // namespace zevent
