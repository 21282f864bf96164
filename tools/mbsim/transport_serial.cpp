/*
 * Opens and sets up serial lines with termios. OpenSerialLine opens the device non-blocking,
 * switches it to raw mode, applies data bits, parity, stop bits and speed from the settings, then
 * flushes stale data; on a failure after open it closes the descriptor before returning -1.
 * MakeRaw applies only the raw part to a terminal that is already open, such as the
 * pseudo-terminal slave side.
 */
#include "transport_serial.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mbsim {

namespace {

// A rate not listed, e.g. 14400, silently falls back to 19200 baud.
speed_t SpeedConstant(uint32_t baud)
{
    switch (baud) {
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 1800:
        return B1800;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    case 460800:
        return B460800;
    case 500000:
        return B500000;
    case 576000:
        return B576000;
    case 921600:
        return B921600;
    case 1000000:
        return B1000000;
    case 1152000:
        return B1152000;
    case 1500000:
        return B1500000;
    case 2000000:
        return B2000000;
    default:
        return B19200;
    }
}

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

} // namespace

bool MakeRaw(int fd, std::string& error)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        error = SystemError("tcgetattr");
        return false;
    }
    cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines and CREAD turns the receiver on; without CREAD no
    // byte is received.
    tio.c_cflag |= CLOCAL | CREAD;
    // With VMIN 1 and VTIME 0 a blocking read returns as soon as one byte is there, with no
    // inter-byte timer.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        error = SystemError("tcsetattr");
        return false;
    }
    return true;
}

int OpenSerialLine(const SerialSettings& settings, std::string& error)
{
    // O_NONBLOCK keeps open from waiting for carrier detect, and the descriptor stays non-blocking
    // afterwards.
    int fd = open(settings.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = SystemError("cannot open " + settings.device);
        return -1;
    }
    termios tio{};
    // tcgetattr fails on anything that is not a terminal, so it doubles as the check that the path
    // is a serial device.
    if (tcgetattr(fd, &tio) != 0) {
        error = SystemError(settings.device + " is not a serial device");
        close(fd);
        return -1;
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // All framing bits are cleared first, then set from the settings; parity 'E' gives PARENB
    // alone, 'O' gives PARENB and PARODD, 'N' neither, and hardware flow control stays off.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // Any value other than 7 gives 8 data bits, and any stop-bit value other than 2 gives one.
    tio.c_cflag |= settings.dataBits == 7 ? CS7 : CS8;
    if (settings.parity != 'N')
        tio.c_cflag |= PARENB | (settings.parity == 'O' ? PARODD : 0);
    if (settings.stopBits == 2)
        tio.c_cflag |= CSTOPB;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, SpeedConstant(settings.baud));
    cfsetospeed(&tio, SpeedConstant(settings.baud));
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        error = SystemError("cannot set the line settings of " + settings.device);
        close(fd);
        return -1;
    }
    // Discards bytes received or queued before the new settings took effect.
    tcflush(fd, TCIOFLUSH);
    return fd;
}

} // namespace mbsim
