// The host object's interface: the channel callbacks (phys/channel_owner.h), the tag
// services the driver object dispatches to, and the hooks around going online and offline.
#pragma once

#include <cstdint>

#include "hv.h"
#include "phys/channel_owner.h"
#include "zolan/interfaces.h"

// {5A2819C6-E745-43F1-A465-C3B4EFE51E83}
inline constexpr ZGUID IID_IIOHost =
    ZGUID_INIT(0x5A2819C6, 0xE745, 0x43F1, 0xA4, 0x65, 0xC3, 0xB4, 0xEF, 0xE5, 0x1E, 0x83);

// The channel callbacks (slots 3 to 11) come first, as the channel sees them.
struct IIOHost : IChannelOwner {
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
