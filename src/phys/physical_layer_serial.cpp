/*
 * Runs a serial device under the base connection thread. The settings and device path are read and
 * bounded from the store at construction, Connect opens the port, and sends and reads go through
 * it. After each failed operation the layer checks whether the port is lost and, if so, wakes the
 * connection thread, leaving the reconnect to it.
 */
#include "phys/physical_layer_serial.h"

#include "config/config_data.h"
#include "phys/channel_owner.h"
#include "platform/clock.h"
#include "zolan/status.h"

SerialPortSettings SerialSettingsFromStore(const CConfigData& store)
{
    SerialPortSettings s;
    s.baudRate = store.GetNumber("IO.Serial.Baudrate", 9600);
    const uint32_t dataBits = store.GetNumber("IO.Serial.DataBits", 8);
    // Out-of-range values fall back: data bits other than 7 or 8 become 8, and stop bits above 2
    // or parity above 4 become 0.
    s.dataBits = dataBits == 7 || dataBits == 8 ? dataBits : 8;
    const uint32_t stopBits = store.GetNumber("IO.Serial.StopBits", 0);
    s.stopBits = stopBits <= 2 ? stopBits : 0;
    const uint32_t parity = store.GetNumber("IO.Serial.Parity", 0);
    s.parity = parity <= 4 ? parity : 0;
    s.dtrOn = store.GetNumber("IO.Serial.DTR", 0) == 1;
    s.delayBeforeMs = store.GetNumber("IO.Serial.DelayBeforeMs", 0);
    s.delayAfterMs = store.GetNumber("IO.Serial.DelayAfterMs", 0);
    s.ctsTimeoutMs = store.GetNumber("IO.Serial.CTSTimeoutMs", 0);
    s.waitCts = store.GetFlag("IO.Serial.WaitCTS", 0) != 0;
    s.interbyteDelayUs = store.GetNumber("IO.Serial.InterbyteDelayUs", 0);
    s.interframeDelayMs = store.GetNumber("IO.Serial.InterframeDelayMs", 0);
    s.suppressEcho = store.GetFlag("IO.Serial.SupressEcho", 0) != 0;
    const uint32_t rts = store.GetNumber("IO.Serial.RTS", 0);
    // Example: RTS = 2 with DelayBeforeMs = 5 gives the software toggle; with no delays and no CTS
    // wait it gives the driver toggle.
    if (rts == 1) {
        s.rtsMode = kRtsOn;
    } else if (rts == 2 || rts == 3) {
        // Delays or a CTS handshake need the RTS edges in our hands.
        const bool plain = s.delayBeforeMs == 0 && s.delayAfterMs == 0 && !s.waitCts;
        s.rtsMode = plain ? kRtsDriverToggle : kRtsSoftwareToggle;
    } else {
        s.rtsMode = kRtsOff;
    }
    return s;
}

// An explicit device path wins; otherwise the numbered port, 1 by default, is turned into a device
// name.
std::string SerialDevicePathFromStore(const CConfigData& store)
{
    std::string device;
    store.GetText("IO.Serial.Device", "", device);
    if (!device.empty())
        return device;
    return SerialDeviceName(store.GetNumber("IO.Serial.Port", 1));
}

CPhysicalLayer_Serial::CPhysicalLayer_Serial(CIOGlobals* globals, IChannelOwner* owner, const CConfigData& store)
    : CPhysicalLayer(globals, owner, store), devicePath_(SerialDevicePathFromStore(store)), port_(globals, this)
{
    port_.Configure(SerialSettingsFromStore(store));
}

CPhysicalLayer_Serial::~CPhysicalLayer_Serial()
{
    // The connection thread uses the port: it must have ended before the port goes.
    Stop();
    port_.Close();
}

bool CPhysicalLayer_Serial::Connect()
{
    if (Z_FAILED(port_.Open(devicePath_))) {
        if (Owner() != nullptr)
            Owner()->ReportEvent(zevent::kError, zevent::kSourceSerial, 0, "Error opening serial port: %s",
                                 port_.LastErrorText().c_str());
        return false;
    }
    // The receive time-out is applied again after every open.
    port_.SetTimeout(Timeout());
    return true;
}

void CPhysicalLayer_Serial::WatchForLoss()
{
    // Only wakes the thread.
    if (port_.IsLost())
        WakeConnectionThread();
}

bool CPhysicalLayer_Serial::Send(DataBuffer* frame)
{
    if (frame == nullptr)
        return false;
    if (Owner() != nullptr)
        Owner()->OnBeforeSend(frame);
    if (!port_.BeginSend()) {
        WatchForLoss();
        return false;
    }
    // EndSend follows every successful BeginSend, whether or not the write succeeded; a failed
    // BeginSend sends nothing.
    const bool written = port_.Write(frame->Data(), static_cast<uint32_t>(frame->Length())) == ZS_OK;
    port_.EndSend();
    WatchForLoss();
    if (written && Owner() != nullptr)
        Owner()->OnAfterSend(frame);
    return written;
}

int32_t CPhysicalLayer_Serial::ReadByte(uint8_t* byte)
{
    if (byte == nullptr)
        return ZE_POINTER;
    int32_t status = port_.Read(byte, 1, false);
    if (Z_FAILED(status)) {
        *byte = 0;
        WatchForLoss();
    }
    return status;
}

int32_t CPhysicalLayer_Serial::Read(uint8_t* buffer, uint32_t count)
{
    if (buffer == nullptr)
        return ZE_POINTER;
    int32_t status = port_.Read(buffer, count, false);
    if (Z_FAILED(status))
        WatchForLoss();
    return status;
}

int32_t CPhysicalLayer_Serial::ReadBefore(uint8_t* buffer, uint32_t count, uint64_t deadlineMs)
{
    if (buffer == nullptr)
        return ZE_POINTER;
    // A deadline already reached fails at once with a time-out, without touching the port or
    // checking for loss.
    if (platform::TickCount64() >= deadlineMs)
        return ZE_TIMEOUT;
    const int32_t status = port_.Read(buffer, count, false, deadlineMs);
    if (Z_FAILED(status))
        WatchForLoss();
    return status;
}
