// The host object's interface: what the physical layer calls on its connection thread, the
// tag services the driver object dispatches to, and the hooks around going online and offline.
#pragma once

#include <cstdint>

#include "hv.h"
#include "zolan/interfaces.h"

class DataBuffer;

// {5A2819C6-E745-43F1-A465-C3B4EFE51E83}
inline constexpr ZGUID IID_IIOHost =
    ZGUID_INIT(0x5A2819C6, 0xE745, 0x43F1, 0xA4, 0x65, 0xC3, 0xB4, 0xEF, 0xE5, 0x1E, 0x83);

struct IIOHost : IUnknown {
    virtual int32_t OnChannelConnected() = 0;                                          // 3
    virtual int32_t OnChannelDisconnected() = 0;                                       // 4
    virtual int32_t CanReceiveUnsolicited() = 0;                                       // 5
    virtual int32_t OnBeforeSend(DataBuffer* frame) = 0;                               // 6
    virtual int32_t OnFrameReceived(DataBuffer* frame) = 0;                            // 7
    virtual int32_t OnUnsolicitedFrame(DataBuffer* frame) = 0;                         // 8
    virtual int32_t ReceiveFrame(DataBuffer* receiveFrame, DataBuffer* sentFrame) = 0; // 9
    virtual int32_t ReportEvent(int32_t type, int32_t source, int32_t number, const char* format, ...)
        __attribute__((format(printf, 5, 6))) = 0;                               // 10
    virtual int32_t OnAfterSend(DataBuffer* frame) = 0;                          // 11
    virtual int32_t ReadValue(IORequest* request, HVALUE value) = 0;             // 12
    virtual int32_t WriteValue(IORequest* request, HVALUE value) = 0;            // 13
    virtual int32_t ReadBlock(IORequest* request, HVALUE value) = 0;             // 14
    virtual int32_t WriteBlock(IORequest* request, HVALUE value) = 0;            // 15
    virtual int32_t ReadBlockElement(IORequest* request, HVALUE value) = 0;      // 16
    virtual int32_t WriteBlockElement(IORequest* request, HVALUE value) = 0;     // 17
    virtual int32_t MaskWriteValue(IORequest* request, HVALUE value) = 0;        // 18
    virtual int32_t MaskWriteBlockElement(IORequest* request, HVALUE value) = 0; // 19
    virtual int32_t MaskWrite(IORequest* request, HVALUE value) = 0;             // 20
    virtual int32_t Read(IORequest* request, HVALUE value) = 0;                  // 21
    virtual int32_t Write(IORequest* request, HVALUE value) = 0;                 // 22
    virtual int32_t BeforeOnline() = 0;                                          // 23
    virtual int32_t AfterOnline(int32_t status) = 0;                             // 24
    virtual int32_t AfterOffline() = 0;                                          // 25
    virtual int32_t BeforeOffline() = 0;                                         // 26
    virtual int32_t ParameterChanged(const char* name) = 0;                      // 27
    virtual int32_t PrepareIO(IORequest* request, HVALUE value) = 0;             // 28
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
