// The kernel's own termios2 structure carries any baud rate (BOTHER); it cannot be mixed with
// the C library's <termios.h>, so this file talks to the tty layer through ioctl alone.
#include "platform/serial_device.h"

#include <asm/termbits.h>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/event.h"

#if !defined(TCGETS2) || !defined(BOTHER)
#error "the serial device needs the kernel's termios2 interface"
#endif

namespace platform {

// Holds the termios2 settings from SaveSettings, which are valid only while hasSettings is set. It
// also holds the RS-485 settings found before the first EnableRs485 since Open, which Close writes
// back while rs485Changed is set.
struct SerialDevice::Saved {
    termios2 settings{};
    bool hasSettings = false;
    serial_rs485 rs485{};
    bool rs485Changed = false;
};

namespace {

struct StandardRate {
    uint32_t rate;
    tcflag_t code;
};

// Rates that have their own code. ApplyLine uses the code for a listed rate and BOTHER with the
// exact rate in c_ispeed and c_ospeed otherwise: 9600 gives B9600, while 250000 gives BOTHER.
constexpr StandardRate kStandardRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},         {200, B200},
    {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},     {2400, B2400},       {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},   {230400, B230400},
    {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000},
};

// A device may round the baud rate; more than this (in per mille) means it does not take it.
constexpr uint64_t kBaudTolerancePerMille = 30;

// Longest single sleep while waiting for the output queue to empty, so that a cancel is seen.
constexpr uint64_t kDrainStepMaxUs = 10000;
// Lower bound on one drain sleep, so a short queue on a fast line does not turn the wait into a
// busy loop.
constexpr uint64_t kDrainStepMinUs = 100;

// Any value other than 5, 6 or 7 selects 8 data bits, so no value fails here.
tcflag_t SizeBits(uint8_t dataBits)
{
    switch (dataBits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

// CMSPAR makes the parity bit constant: with PARODD it is always 1 (mark), without it always 0
// (space).
tcflag_t ParityBits(SerialParity parity)
{
    switch (parity) {
    case SerialParity::Odd:
        return PARENB | PARODD;
    case SerialParity::Even:
        return PARENB;
    case SerialParity::Mark:
        return PARENB | PARODD | CMSPAR;
    case SerialParity::Space:
        return PARENB | CMSPAR;
    default:
        return 0;
    }
}

// Integer test of the relative difference, done in 64 bits so that large rates cannot overflow.
// For 115200 asked, 115200*30/1000 = 3456, so reports from 111744 to 118656 pass.
bool BaudClose(uint32_t asked, uint32_t reported)
{
    uint64_t difference = asked > reported ? asked - reported : reported - asked;
    return difference * 1000u <= static_cast<uint64_t>(asked) * kBaudTolerancePerMille;
}

// nanosleep writes the time left back into ts, so an interrupted sleep resumes for the remainder
// rather than starting over.
void SleepUs(uint64_t us)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(us / 1000000u);
    ts.tv_nsec = static_cast<long>(us % 1000000u) * 1000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// The cancel event is a manual-reset event: asking does not consume it.
bool IsCancelled(Event* cancel) { return cancel != nullptr && cancel->TryConsume(); }

} // namespace

bool SerialDeviceGone(int error) { return error == EIO || error == ENXIO || error == ENODEV || error == EBADF; }

SerialDevice::SerialDevice() : saved_(std::make_unique<Saved>()) {}

SerialDevice::~SerialDevice() { Close(); }

// A second Open on an open object is refused and the first descriptor is kept.
int SerialDevice::Open(const std::string& path)
{
    if (fd_ >= 0)
        return EBUSY;
    // O_NOCTTY keeps the tty from becoming the controlling terminal. O_NONBLOCK keeps open from
    // waiting for a carrier and makes every later read and write non-blocking.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // The lock keeps out every other opener that asks for exclusive use; TIOCEXCL keeps out
    // any later open of the tty (except by a privileged program, which the lock still stops).
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // A lock held by someone else is reported as EBUSY, the error the header promises.
        int error = errno == EWOULDBLOCK ? EBUSY : errno;
        close(fd);
        return error;
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        int error = errno;
        close(fd);
        return error;
    }
    // The descriptor is kept only after both kinds of exclusion succeed. Clearing rs485Changed
    // stops settings saved for an earlier device from being written to this one.
    fd_ = fd;
    saved_->rs485Changed = false;
    return 0;
}

void SerialDevice::Close()
{
    if (fd_ < 0)
        return;
    // Written back before the exclusive use is given up, so the next opener finds the RS-485
    // settings as they were before.
    if (saved_->rs485Changed)
        ioctl(fd_, TIOCSRS485, &saved_->rs485);
    saved_->rs485Changed = false;
    // Results are ignored, since Close also runs from the destructor and has no way to report.
    ioctl(fd_, TIOCNXCL);
    flock(fd_, LOCK_UN);
    close(fd_);
    fd_ = -1;
}

int SerialDevice::SaveSettings()
{
    // Cleared first so that a failed read leaves nothing for RestoreSettings to write back.
    saved_->hasSettings = false;
    if (fd_ < 0)
        return EBADF;
    if (ioctl(fd_, TCGETS2, &saved_->settings) != 0)
        return errno;
    saved_->hasSettings = true;
    return 0;
}

bool SerialDevice::HasSavedSettings() const { return saved_->hasSettings; }

int SerialDevice::RestoreSettings()
{
    if (fd_ < 0 || !saved_->hasSettings)
        return EBADF;
    // Forgotten even when the write fails, so a second call returns EBADF.
    saved_->hasSettings = false;
    return ioctl(fd_, TCSETS2, &saved_->settings) == 0 ? 0 : errno;
}

int SerialDevice::ApplyLine(const SerialLine& line)
{
    if (fd_ < 0)
        return EBADF;
    if (line.baudRate == 0)
        return EINVAL; // B0 would hang the line up
    termios2 t{};
    // Read first so that fields not set below keep the device's values.
    if (ioctl(fd_, TCGETS2, &t) != 0)
        return errno;
    tcflag_t speed = BOTHER;
    for (const StandardRate& r : kStandardRates)
        if (r.rate == line.baudRate)
            speed = r.code;
    const tcflag_t format =
        SizeBits(line.dataBits) | ParityBits(line.parity) | (line.stopBits == SerialStopBits::Two ? CSTOPB : 0);
    // Input parity checking is on only when parity is used. Every other input, output and local
    // processing flag (echo, canonical mode, translation, software flow control) is cleared.
    t.c_iflag = line.parity != SerialParity::None ? INPCK : 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    // CREAD turns on the receiver and CLOCAL ignores the carrier line. CRTSCTS is absent, so there
    // is no hardware flow control.
    t.c_cflag = CREAD | CLOCAL | format | speed;
    t.c_ispeed = line.baudRate;
    t.c_ospeed = line.baudRate;
    for (cc_t& c : t.c_cc)
        c = 0;
    // With O_NONBLOCK an empty queue reads as EAGAIN, so that 0 bytes means a hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (ioctl(fd_, TCSETS2, &t) != 0)
        return errno;
    // Read back because a driver may round the rate or ignore it.
    termios2 reported{};
    if (ioctl(fd_, TCGETS2, &reported) != 0)
        return errno;
    // Only the rate is checked: a pseudo-terminal always reports 8 bits without parity.
    if (!BaudClose(line.baudRate, reported.c_ospeed))
        return EINVAL;
    // A start bit, the data bits, a parity bit if used, and one or two stop bits. For 8N1 that is
    // 10 bits, so at 9600 baud ceil(10000000/9600) gives 1042 us per character.
    const uint32_t bits = 1u + line.dataBits + (line.parity != SerialParity::None ? 1u : 0u) +
                          (line.stopBits == SerialStopBits::Two ? 2u : 1u);
    characterUs_ = static_cast<uint32_t>((bits * 1000000ull + line.baudRate - 1) / line.baudRate);
    return 0;
}

int SerialDevice::SetModemLine(SerialModemLine line, bool on)
{
    if (fd_ < 0)
        return EBADF;
    int bits = line == SerialModemLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
    // TIOCMBIS sets and TIOCMBIC clears only the given bit and leave the other modem lines as they
    // are.
    return ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) == 0 ? 0 : errno;
}

int SerialDevice::GetCts(bool& on)
{
    on = false;
    if (fd_ < 0)
        return EBADF;
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0)
        return errno;
    on = (bits & TIOCM_CTS) != 0;
    return 0;
}

int SerialDevice::EnableRs485()
{
    if (fd_ < 0)
        return EBADF;
    serial_rs485 previous{};
    if (ioctl(fd_, TIOCGRS485, &previous) != 0)
        return errno;
    serial_rs485 wanted = previous;
    // RTS goes high while sending and low afterwards, with no extra delays; the driver's other
    // flags are kept.
    wanted.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    wanted.flags &= ~static_cast<uint32_t>(SER_RS485_RTS_AFTER_SEND);
    wanted.delay_rts_before_send = 0;
    wanted.delay_rts_after_send = 0;
    if (ioctl(fd_, TIOCSRS485, &wanted) != 0)
        return errno;
    // Only the first change since Open records the original, so a second call still lets Close
    // restore what was there before.
    if (!saved_->rs485Changed)
        saved_->rs485 = previous;
    saved_->rs485Changed = true;
    return 0;
}

int SerialDevice::Flush(bool input, bool output)
{
    if (fd_ < 0)
        return EBADF;
    if (!input && !output)
        return 0;
    int queue = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
    return ioctl(fd_, TCFLSH, queue) == 0 ? 0 : errno;
}

int SerialDevice::Drain(uint32_t limitMs, Event* cancel)
{
    if (fd_ < 0)
        return EBADF;
    // The wait for the queue is ours, so that it is bounded and can be cancelled; what
    // TCSBRK then waits for is only the transmitter's last characters.
    const uint64_t start = MonotonicNs();
    for (;;) {
        int queued = 0;
        // A failing ioctl or an empty queue ends the loop; TCSBRK below then waits for the last
        // characters.
        if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0)
            break;
        if ((MonotonicNs() - start) / 1000000u >= limitMs)
            return ETIMEDOUT;
        if (IsCancelled(cancel))
            return ECANCELED;
        // Sleeps about as long as the queued characters take to send, between 100 us and 10 ms.
        // Before ApplyLine has set characterUs_, 1 ms per character is assumed. For example, 5
        // bytes at 1042 us give 5210 us.
        uint64_t stepUs = static_cast<uint64_t>(queued) * (characterUs_ != 0 ? characterUs_ : 1000u);
        SleepUs(stepUs < kDrainStepMinUs ? kDrainStepMinUs : stepUs > kDrainStepMaxUs ? kDrainStepMaxUs : stepUs);
    }
    // TCSBRK with a nonzero argument waits for the output to be sent and sends no break.
    return ioctl(fd_, TCSBRK, 1) == 0 ? 0 : errno;
}

int SerialDevice::PendingInput(uint32_t& count)
{
    count = 0;
    if (fd_ < 0)
        return EBADF;
    int n = 0;
    if (ioctl(fd_, FIONREAD, &n) != 0)
        return errno;
    // A negative count from the driver is reported as 0.
    count = n > 0 ? static_cast<uint32_t>(n) : 0;
    return 0;
}

SerialWait SerialDevice::WaitReadable(uint32_t timeoutMs, Event* cancel, int& error)
{
    return WaitFor(POLLIN, timeoutMs, cancel, error);
}

SerialWait SerialDevice::WaitWritable(uint32_t timeoutMs, Event* cancel, int& error)
{
    return WaitFor(POLLOUT, timeoutMs, cancel, error);
}

SerialWait SerialDevice::WaitFor(short events, uint32_t timeoutMs, Event* cancel, int& error)
{
    error = 0;
    if (fd_ < 0) {
        error = EBADF;
        return SerialWait::Failed;
    }
    const uint64_t start = TickCount64();
    for (;;) {
        pollfd fds[2] = {{fd_, events, 0}, {cancel != nullptr ? cancel->Descriptor() : -1, POLLIN, 0}};
        int wait = -1;
        if (timeoutMs != kInfinite) {
            uint64_t elapsed = TickCount64() - start;
            // Recomputed on each pass so that restarts after EINTR do not lengthen the total wait.
            // Once the time is up, poll gets 0 and takes one last look.
            wait = elapsed >= timeoutMs ? 0 : static_cast<int>(timeoutMs - elapsed);
        }
        int ready = poll(fds, cancel != nullptr ? 2 : 1, wait);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return SerialWait::Failed;
        }
        if (cancel != nullptr && (fds[1].revents & POLLIN) != 0)
            return SerialWait::Cancelled;
        if ((fds[0].revents & POLLNVAL) != 0) {
            error = EBADF;
            return SerialWait::Failed;
        }
        // Input that came before a hang-up is still read; the read after it reports the
        // hang-up.
        if ((fds[0].revents & events) != 0)
            return SerialWait::Ready;
        // Reached only when the wanted event is absent, that is, the device hung up with nothing
        // left to read.
        if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
            error = EIO;
            return SerialWait::Failed;
        }
        if (ready == 0)
            return SerialWait::TimedOut;
    }
}

long SerialDevice::ReadSome(uint8_t* buffer, size_t count)
{
    if (fd_ < 0)
        return -EBADF;
    for (;;) {
        ssize_t n = read(fd_, buffer, count);
        if (n > 0)
            return static_cast<long>(n);
        // With VMIN 1 and O_NONBLOCK an empty queue gives EAGAIN, so 0 from read means a hang-up.
        if (n == 0)
            return -EIO;
        if (errno == EINTR)
            continue;
        // EAGAIN becomes 0 (nothing moved); every other error becomes its negated number.
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -errno;
    }
}

long SerialDevice::WriteSome(const uint8_t* data, size_t count)
{
    if (fd_ < 0)
        return -EBADF;
    for (;;) {
        ssize_t n = write(fd_, data, count);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -errno;
    }
}

} // namespace platform
