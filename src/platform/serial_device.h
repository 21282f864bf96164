// A serial device (a UART, a USB adapter, a pseudo-terminal) opened for exclusive use through
// termios: line settings in raw mode, modem-control lines, the kernel's RS-485 mode, and
// non-blocking reads and writes with bounded, cancellable waits. The settings found on the
// device at open time can be saved and put back before it is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class Event;

enum class SerialParity : uint8_t { None, Odd, Even, Mark, Space };
enum class SerialStopBits : uint8_t { One, Two };

struct SerialLine {
    uint32_t baudRate = 9600;
    uint8_t dataBits = 8; // 5 to 8
    SerialParity parity = SerialParity::None;
    SerialStopBits stopBits = SerialStopBits::One;
};

enum class SerialModemLine : uint8_t { Dtr, Rts };

enum class SerialWait { Ready, TimedOut, Cancelled, Failed };

// True for the error numbers that mean the device itself is gone (a USB adapter pulled out,
// a line hung up, the other side of a pseudo-terminal closed, a descriptor no longer valid):
// no later transfer on the open descriptor can work, only a new open of the device.
bool SerialDeviceGone(int error);

class SerialDevice {
public:
    SerialDevice();
    virtual ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens the device for reading and writing, for this object alone: another holder makes
    // it fail with EBUSY. Returns 0 or the system error number.
    int Open(const std::string& path);
    // Puts back the kernel RS-485 settings if they were changed, gives up the exclusive use
    // and closes. The saved line settings are not touched (see RestoreSettings).
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }

    // Reads the current settings of the device and keeps them; 0 or the error number.
    int SaveSettings();
    bool HasSavedSettings() const;
    // Writes the kept settings back and forgets them; 0 or the error number.
    int RestoreSettings();

    // Applies the line in raw mode (no echo, no translation, no flow control, reads return
    // what is there). EINVAL when the device does not take the baud rate (it reports back
    // another one).
    virtual int ApplyLine(const SerialLine& line);

    // Modem-control lines and the kernel's RS-485 mode; virtual, like ApplyLine, so that
    // tests can watch what a pseudo-terminal does not show. Each returns 0 or the error number.
    virtual int SetModemLine(SerialModemLine line, bool on);
    virtual int GetCts(bool& on);
    // Lets the kernel raise RTS while it transmits and drop it after the last bit.
    virtual int EnableRs485();

    // The waits below end early once cancel (a manual-reset event, or null) is set.

    // Discards what is waiting to be read and/or to be sent.
    int Flush(bool input, bool output);
    // Waits until every byte written has left the transmitter, at most limitMs (ETIMEDOUT
    // then) and not beyond cancel.
    int Drain(uint32_t limitMs, Event* cancel);
    // The number of received bytes waiting to be read.
    int PendingInput(uint32_t& count);

    // Waits until the device is readable (writable), at most timeoutMs; the error number is
    // set for Failed. A device that has hung up with nothing left to read fails with EIO.
    SerialWait WaitReadable(uint32_t timeoutMs, Event* cancel, int& error);
    SerialWait WaitWritable(uint32_t timeoutMs, Event* cancel, int& error);
    // Non-blocking transfers: the number of bytes moved, 0 when none could be, or minus the
    // error number. A device that has hung up reads as -EIO.
    long ReadSome(uint8_t* buffer, size_t count);
    long WriteSome(const uint8_t* data, size_t count);

private:
    struct Saved;

    SerialWait WaitFor(short events, uint32_t timeoutMs, Event* cancel, int& error);

    int fd_ = -1;
    std::unique_ptr<Saved> saved_;
    // Microseconds one character takes on the line, for the drain waits.
    uint32_t characterUs_ = 0;
};

} // namespace platform
