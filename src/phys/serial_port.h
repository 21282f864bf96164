// A serial port as the physical layer uses it: opening a device with the line settings,
// reads with the channel's time-out rules, writes with inter-frame and inter-byte pacing, RTS
// and DTR handling with RTS toggling for two-wire RS-485 (optional CTS handshake and delays
// around the frame), and suppression of the echo that some converters return.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/io_api.h"
#include "platform/event.h"
#include "platform/serial_device.h"

struct SPhysicalLayerSpy;

enum SerialRtsMode : uint32_t {
    kRtsOff = 0,
    kRtsOn = 1,
    kRtsDriverToggle = 2,   // the kernel raises RTS while it transmits
    kRtsSoftwareToggle = 3, // this object raises and drops RTS around each frame
};

struct SerialPortSettings {
    uint32_t baudRate = 9600;
    uint32_t dataBits = 8; // 5 to 8
    uint32_t parity = 0;   // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint32_t stopBits = 0; // 0 one, 1 one and a half, 2 two
    bool dtrOn = false;
    uint32_t rtsMode = kRtsOff;
    uint32_t delayBeforeMs = 0; // RTS raised to the first byte
    uint32_t delayAfterMs = 0;  // last byte to RTS dropped
    bool waitCts = false;
    uint32_t ctsTimeoutMs = 0;
    uint32_t interbyteDelayUs = 0;  // nonzero: every byte is a write of its own
    uint32_t interframeDelayMs = 0; // least time from the last transfer to the next write
    bool suppressEcho = false;
};

// "/dev/ttyS<n-1>" for port number n.
std::string SerialDeviceName(uint32_t portNumber);
// "NONE", "ODD", "EVEN", "MARK", "SPACE", else "(invalid parity)".
const char* SerialParityName(uint32_t parity);
// "1", "1.5", "2", else "(invalid stop bits)".
const char* SerialStopBitsName(uint32_t stopBits);

class CSerialPort : public CIOApi {
public:
    // target receives the byte counts of every transfer except echo reads; device replaces
    // the operating system's device (tests watch the modem lines through it).
    CSerialPort(CIOGlobals* globals, SPhysicalLayerSpy* target, std::unique_ptr<platform::SerialDevice> device = {});
    virtual ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Takes effect at the next Open.
    void Configure(const SerialPortSettings& settings) { settings_ = settings; }
    const SerialPortSettings& Settings() const { return settings_; }
    // Base of the read time-outs, milliseconds.
    void SetTimeout(uint32_t ms) { timeout_ = ms; }
    uint32_t Timeout() const { return timeout_; }

    // 0 or E_FAIL, with the reason in LastErrorText. The path is looked up anew on every
    // open, so a device that came back under the same name (or link) is found.
    int32_t Open(const std::string& device);
    // Puts back the settings found at open time (unless the device is gone) and closes.
    void Close();
    bool IsOpen() const { return device_->IsOpen(); }
    // Set when a transfer or wait failed in a way that means the device is gone (see
    // platform::SerialDeviceGone); cleared by the next Open. Only closing and opening the
    // device again can bring it back.
    bool IsLost() const { return lost_; }
    const std::string& LastErrorText() const { return lastErrorText_; }
    const std::string& DeviceName() const { return deviceName_; }
    // The RTS mode in use: a driver toggle that the device does not offer becomes a software
    // toggle.
    uint32_t RtsMode() const { return rtsMode_; }

    // 0, E_POINTER, E_FAIL, or the failure of the echo check.
    int32_t Write(const uint8_t* data, uint32_t count);
    // Receives count bytes: ends when they are in, when more than timeout + count ms have
    // passed since the start (counted from when the last frame written has left the
    // transmitter, by the line's speed), when 250 ms pass between two bytes, or at deadlineMs
    // on the monotonic clock (platform::TickCount64). 0, TimeoutStatus (the bytes that came
    // are in the buffer), E_POINTER, E_FAIL, or a system-error status. What has arrived is
    // taken from the device in one call and kept for the reads that follow; the byte counts
    // and the log show the bytes each read hands out.
    int32_t Read(uint8_t* buffer, uint32_t count, bool echo, uint64_t deadlineMs = kNoDeadline);
    static constexpr uint64_t kNoDeadline = UINT64_MAX;
    // The steps around a write: purge, RTS, delays and CTS. False from BeginSend skips the
    // frame. EndSend waits for the frame to leave the transmitter only when RTS is dropped
    // after it (software toggle) or when it takes more than kLongTransmitMs on the line.
    bool BeginSend();
    bool EndSend();
    // Drops the input kept and what waits in the device, and reads and drops what keeps
    // arriving, for at most 1000 ms. The output queue is emptied only after a write that
    // failed, which may have left part of a frame in it; a complete frame goes out.
    void Purge();
    bool HasPendingInput();
    // How long the line must stay quiet to end a frame: 3.5 characters at the configured
    // speed and format, and at least kLeastSilenceMs.
    uint32_t FrameSilenceMs() const;
    // Ends every wait of the port at once and for good (the layer is stopping).
    void Cancel() { cancel_.Set(); }

    // The last complete transfer (monotonic nanoseconds), kept across close and reopen.
    bool HasTransferred() const { return transferred_; }
    uint64_t LastTransferNs() const { return lastTransferNs_; }

    static constexpr uint32_t kCharacterGapMs = 250;
    static constexpr uint32_t kPurgeDrainMs = 1000;
    static constexpr uint32_t kLeastSilenceMs = 5;
    static constexpr uint32_t kLongTransmitMs = 50;
    // Received bytes are taken from the device at most this many at a time (more than the
    // longest ASCII frame).
    static constexpr uint32_t kReceiveRoom = 1024;

private:
    int32_t ApplySettings();
    void ApplyModemLines();
    void SetRts(bool on);
    bool WaitForCts();
    int WriteChunk(const uint8_t* data, uint32_t count, uint32_t& written);
    void WaitInterframe();
    void DelayMs(uint32_t ms);
    void DelayUs(uint32_t us);
    void MarkTransfer();
    // Marks the port lost when error says the device is gone.
    void NoteError(int error);
    // Nanoseconds one character takes on the line with the configured settings.
    uint64_t CharacterNs() const;
    // Milliseconds until the last frame written has left the transmitter, rounded up.
    uint64_t TransmitLeftMs() const;
    // Moves up to count kept bytes to out; the number moved.
    uint32_t TakeKept(uint8_t* out, uint32_t count);

    std::unique_ptr<platform::SerialDevice> device_;
    SPhysicalLayerSpy* target_;
    SerialPortSettings settings_;
    uint32_t timeout_ = 200;
    uint32_t rtsMode_ = kRtsOff;
    bool rtsWarned_ = false;
    uint32_t lastWriteCount_ = 0;
    uint64_t lastTransferNs_ = 0;
    bool transferred_ = false;
    std::atomic<bool> lost_{false};
    std::string deviceName_;
    std::string lastErrorText_;
    platform::Event cancel_{true, false};
    // When the last frame written will have left the transmitter (monotonic nanoseconds).
    std::atomic<uint64_t> transmitEndNs_{0};
    // A write failed: part of its frame may wait in the output queue.
    std::atomic<bool> outputLeftOver_{false};
    // Input taken from the device and not yet handed out: rx_[rxBegin_, rxEnd_). Reads
    // normally come from one thread at a time; the lock covers the wait for silence that a
    // host may ask for from another.
    std::mutex rxLock_;
    uint32_t rxBegin_ = 0;
    uint32_t rxEnd_ = 0;
    uint8_t rx_[kReceiveRoom];
};
