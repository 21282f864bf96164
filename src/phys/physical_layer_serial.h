// The physical layer of a local serial port (Modbus RTU and ASCII on RS-232 and RS-485). The
// contained CSerialPort does the port work; this layer opens it when it connects and reports
// every byte it moves to the traffic counters of the base.
#pragma once

#include <string>

#include "phys/physical_layer.h"
#include "phys/serial_port.h"

// The line, RTS and pacing settings that the "IO.Serial." parameters give, values outside
// their range replaced as the parameters document.
SerialPortSettings SerialSettingsFromStore(const CConfigData& store);
// "IO.Serial.Device" when it is set and not empty, else the device of "IO.Serial.Port".
std::string SerialDevicePathFromStore(const CConfigData& store);

class CPhysicalLayer_Serial : public CPhysicalLayer {
public:
    CPhysicalLayer_Serial(CIOGlobals* globals, IChannelOwner* owner, const CConfigData& store);

    int32_t ReadByte(uint8_t* byte) override;
    int32_t Read(uint8_t* buffer, uint32_t count) override;
    int32_t ReadBefore(uint8_t* buffer, uint32_t count, uint64_t deadlineMs) override;
    // 3.5 characters at the line's speed, at least a few milliseconds.
    uint32_t FrameSilenceMs() const override { return port_.FrameSilenceMs(); }
    bool Initialize() override { return true; }
    bool Connect() override;
    bool Send(DataBuffer* frame) override;
    void Poll() override {}
    // The port met a device that is gone (unplugged, hung up): the connection thread closes
    // it and opens the device again as the reconnection parameters say.
    bool IsConnectionLost() override { return port_.IsLost(); }
    bool AcceptIncoming() override { return false; }
    bool HasPendingInput() override { return port_.HasPendingInput(); }
    void Disconnect() override { port_.Close(); }
    void Terminate() override {}
    void CancelBlocking() override { port_.Cancel(); }
    // None: the connection thread waits on the port only where it reads. Nothing takes
    // bytes that arrive unasked while the thread idles, so a readable (or hung-up) port in
    // its wait set would wake it again and again.
    int GetExtraWaitHandle() override { return -1; }

protected:
    ~CPhysicalLayer_Serial() override;

private:
    // Wakes the connection thread at once when the port has just been found lost.
    void WatchForLoss();

    std::string devicePath_;
    CSerialPort port_;
};
