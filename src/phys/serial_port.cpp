/*
 * Drives one serial device through platform::SerialDevice: opening it with the line and modem
 * settings, timed writes and reads, and keying RTS around frames for RS-485. Input that the device
 * delivers beyond what a read asked for is kept in rx_ under rxLock_ for the next read. A write
 * records in transmitEndNs_ when its frame should have left the line; the next read adds the
 * remaining time to its time-out, and EndSend may drain for it. Callers frame a send with
 * BeginSend, which purges stale input and raises RTS, and EndSend, which drains and drops RTS.
 * Errors that show the device gone set lost_, which Close, EndSend and WaitForCts check.
 */
#include "phys/serial_port.h"

#include <cerrno>
#include <cstring>

#include "core/format_text.h"
#include "log/io_logger.h"
#include "log/log_categories.h"
#include "phys/echo_check.h"
#include "phys/physical_layer.h"
#include "platform/clock.h"
#include "zolan/status.h"

namespace {

// Delays from these lengths on sleep; shorter ones busy-wait for exact turn-around timing.
constexpr uint32_t kSleepFromMs = 20;
// 100000 us is 100 ms: inter-byte delays below that spin.
constexpr uint32_t kSleepFromUs = 100000;
// What a write may take beyond the time-out for each of its bytes.
constexpr uint32_t kWriteSlackMs = 1000;

// Lines of the data categories join the dump before them: error texts start with a line
// break to stand on a line of their own, " TIMEOUT" and the like end the dump's line.

uint64_t ElapsedNs(uint64_t since) { return platform::MonotonicNs() - since; }

} // namespace

// Port numbers count from 1, so port 1 gives /dev/ttyS0; the widening keeps port 0 from wrapping
// to a large unsigned number.
std::string SerialDeviceName(uint32_t portNumber)
{
    return "/dev/ttyS" + std::to_string(static_cast<int64_t>(portNumber) - 1);
}

const char* SerialParityName(uint32_t parity)
{
    static const char* const kNames[] = {"NONE", "ODD", "EVEN", "MARK", "SPACE"};
    // Indexes are the parity codes 0 to 4 that ApplySettings maps; any other value gets a text
    // instead of a read past the table.
    return parity < 5 ? kNames[parity] : "(invalid parity)";
}

const char* SerialStopBitsName(uint32_t stopBits)
{
    static const char* const kNames[] = {"1", "1.5", "2"};
    return stopBits < 3 ? kNames[stopBits] : "(invalid stop bits)";
}

// A null device is replaced by a default platform::SerialDevice, so device_ is never null; target_
// may be null and is checked before each use.
CSerialPort::CSerialPort(CIOGlobals* globals, SPhysicalLayerSpy* target, std::unique_ptr<platform::SerialDevice> device)
    : CIOApi(globals), device_(device != nullptr ? std::move(device) : std::make_unique<platform::SerialDevice>()),
      target_(target)
{
}

CSerialPort::~CSerialPort() { Close(); }

int32_t CSerialPort::Open(const std::string& device)
{
    lastErrorText_.clear();
    Log(zlog::SERIAL, "Opening %s:%u,%u,%s,%s ...", device.c_str(), settings_.baudRate, settings_.dataBits,
        SerialParityName(settings_.parity), SerialStopBitsName(settings_.stopBits));
    // Opening an open port fails without touching its name, kept input or state.
    if (device_->IsOpen()) {
        lastErrorText_ = FormatText("tried to open port %s twice", device.c_str());
        Log(zlog::SERIAL, "ERROR, already opened");
        return ZE_FAIL;
    }
    // The state of an earlier session is reset before the device opens: kept input, the loss mark,
    // the pending transmit end and the leftover-output flag.
    deviceName_ = device;
    lost_ = false;
    {
        std::lock_guard<std::mutex> guard(rxLock_);
        rxBegin_ = rxEnd_ = 0;
    }
    transmitEndNs_ = 0;
    outputLeftOver_ = false;
    int error = device_->Open(device);
    if (error != 0) {
        lastErrorText_ = FormatText("failed to open port %s (system error %u)", device.c_str(), error);
        Log(zlog::SERIAL, "ERROR, failed to open port %s (%u)", device.c_str(), error);
        return ZE_FAIL;
    }
    // A failure to save the old state is only logged; the port still opens.
    error = device_->SaveSettings();
    if (error != 0)
        Log(zlog::SERIAL, "WARNING: failed to save previous port state on '%s' (system error %u)", device.c_str(),
            error);
    // A port whose line cannot be set is closed again, so Open never leaves it open on failure.
    if (Z_FAILED(ApplySettings())) {
        Close();
        return ZE_FAIL;
    }
    ApplyModemLines();
    Log(zlog::SERIAL, "Port opened!");
    return ZS_OK;
}

int32_t CSerialPort::ApplySettings()
{
    platform::SerialLine line;
    line.baudRate = settings_.baudRate;
    line.dataBits = static_cast<uint8_t>(settings_.dataBits);
    static const platform::SerialParity kParities[] = {platform::SerialParity::None, platform::SerialParity::Odd,
                                                       platform::SerialParity::Even, platform::SerialParity::Mark,
                                                       platform::SerialParity::Space};
    int error = 0;
    // Out-of-range values fail as EINVAL before the device is touched, which also keeps kParities
    // from being indexed past its end.
    if (settings_.dataBits < 5 || settings_.dataBits > 8 || settings_.parity > 4 || settings_.stopBits > 2) {
        error = EINVAL;
    } else {
        line.parity = kParities[settings_.parity];
        if (settings_.stopBits == 1)
            Log(zlog::SERIAL, "WARNING: 1.5 stop bits are not available on '%s', using 2", deviceName_.c_str());
        // Code 1 (1.5 stop bits) falls back to two, as the warning says.
        line.stopBits = settings_.stopBits == 0 ? platform::SerialStopBits::One : platform::SerialStopBits::Two;
        error = device_->ApplyLine(line);
    }
    if (error == 0)
        return ZS_OK;
    lastErrorText_ = FormatText("failed to configure port %s (system error %u)", deviceName_.c_str(), error);
    Log(zlog::SERIAL, "ERROR, SetCommState failed (%u)", error);
    return ZE_FAIL;
}

void CSerialPort::ApplyModemLines()
{
    rtsWarned_ = false;
    // A DTR failure only warns; the port stays usable.
    int error = device_->SetModemLine(platform::SerialModemLine::Dtr, settings_.dtrOn);
    if (error != 0)
        Log(zlog::SERIAL, "WARNING: failed to set DTR %s on '%s' (system error %u)", settings_.dtrOn ? "on" : "off",
            deviceName_.c_str(), error);
    rtsMode_ = settings_.rtsMode;
    // Driver toggling asks the device for its RS-485 mode; if that is refused, RTS is raised and
    // dropped in software around each frame instead.
    if (rtsMode_ == kRtsDriverToggle) {
        error = device_->EnableRs485();
        if (error == 0)
            return;
        Log(zlog::SERIAL,
            "WARNING: no kernel RS-485 mode on '%s' (system error %u), RTS is raised and dropped around each frame",
            deviceName_.c_str(), error);
        rtsMode_ = kRtsSoftwareToggle;
    }
    // Any other mode value falls back to off; only kRtsOn leaves RTS raised between frames.
    if (rtsMode_ != kRtsOn && rtsMode_ != kRtsSoftwareToggle)
        rtsMode_ = kRtsOff;
    SetRts(rtsMode_ == kRtsOn);
}

void CSerialPort::SetRts(bool on)
{
    int error = device_->SetModemLine(platform::SerialModemLine::Rts, on);
    // A device without modem lines (a pseudo-terminal) would repeat this on every frame.
    if (error != 0 && !rtsWarned_) {
        rtsWarned_ = true;
        Log(zlog::SERIAL, "WARNING: failed to set RTS %s on '%s' (system error %u)", on ? "on" : "off",
            deviceName_.c_str(), error);
    }
}

// Closing an unopened port does nothing, so the destructor may call it after an explicit Close.
void CSerialPort::Close()
{
    if (!device_->IsOpen())
        return;
    // A device that is gone takes no settings.
    if (device_->HasSavedSettings() && !lost_) {
        int error = device_->RestoreSettings();
        if (error != 0)
            Log(zlog::SERIAL, "WARNING: failed to restore previous port state on '%s' (system error %u)",
                deviceName_.c_str(), error);
    }
    device_->Close();
    // The kept input is cleared under rxLock_ so a later read cannot return bytes of the closed
    // session.
    std::lock_guard<std::mutex> guard(rxLock_);
    rxBegin_ = rxEnd_ = 0;
}

// Bits per character: one start bit, the data bits (8 when out of range), one parity bit unless
// parity is NONE, and one or two stop bits (1.5 counts as two). The division rounds up, and a zero
// baud rate counts as 9600. For example, 8N1 at 9600 baud is 10 bits, giving 1041667 ns.
uint64_t CSerialPort::CharacterNs() const
{
    const uint64_t bits = 1u + (settings_.dataBits >= 5 && settings_.dataBits <= 8 ? settings_.dataBits : 8u) +
                          (settings_.parity != 0 ? 1u : 0u) + (settings_.stopBits == 0 ? 1u : 2u);
    const uint64_t baud = settings_.baudRate != 0 ? settings_.baudRate : 9600u;
    return (bits * 1000000000ull + baud - 1) / baud;
}

uint32_t CSerialPort::FrameSilenceMs() const
{
    // 3.5 characters rounded up to whole ms: at 9600 8N1, 1041667 * 7 / 2 = 3645834 ns gives 4 ms.
    // The result is raised to kLeastSilenceMs when not above it and capped at 60000.
    const uint64_t ms = (CharacterNs() * 7u / 2u + 999999u) / 1000000u;
    return ms > kLeastSilenceMs ? static_cast<uint32_t>(ms < 60000u ? ms : 60000u) : kLeastSilenceMs;
}

// 0 means there is no transmission to wait for; otherwise the remaining ns are rounded up to ms,
// giving 0 once the end has passed.
uint64_t CSerialPort::TransmitLeftMs() const
{
    const uint64_t end = transmitEndNs_;
    if (end == 0)
        return 0;
    const uint64_t now = platform::MonotonicNs();
    return end > now ? (end - now + 999999u) / 1000000u : 0;
}

// The caller holds rxLock_. Once everything kept has been handed out, both indexes go back to 0;
// Read relies on this when it refills rx_ from its start.
uint32_t CSerialPort::TakeKept(uint8_t* out, uint32_t count)
{
    const uint32_t kept = rxEnd_ - rxBegin_;
    const uint32_t n = kept < count ? kept : count;
    if (n > 0) {
        std::memcpy(out, rx_ + rxBegin_, n);
        rxBegin_ += n;
    }
    if (rxBegin_ == rxEnd_)
        rxBegin_ = rxEnd_ = 0;
    return n;
}

void CSerialPort::MarkTransfer()
{
    lastTransferNs_ = platform::MonotonicNs();
    transferred_ = true;
}

// Errors for which SerialDeviceGone is false leave lost_ as it is; only the first loss is logged.
void CSerialPort::NoteError(int error)
{
    if (!platform::SerialDeviceGone(error) || lost_)
        return;
    lost_ = true;
    Log(zlog::SERIAL, "ERROR, port %s is gone (system error %u)", deviceName_.c_str(), static_cast<unsigned>(error));
}

void CSerialPort::DelayMs(uint32_t ms)
{
    if (ms == 0)
        return;
    if (ms >= kSleepFromMs) {
        cancel_.Wait(ms);
        return;
    }
    const uint64_t start = platform::MonotonicNs();
    while (ElapsedNs(start) / 1000000u < ms) {
    }
}

void CSerialPort::DelayUs(uint32_t us)
{
    if (us == 0)
        return;
    if (us >= kSleepFromUs) {
        // Rounded to the nearest ms: 100400 us waits 100 ms, 100500 us waits 101.
        cancel_.Wait((us + 500u) / 1000u);
        return;
    }
    const uint64_t start = platform::MonotonicNs();
    while (ElapsedNs(start) < static_cast<uint64_t>(us) * 1000u) {
    }
}

void CSerialPort::WaitInterframe()
{
    // There is no delay before the first transfer on this object. Time already spent since the
    // last complete read or write is subtracted: with a 10 ms delay and 4 ms passed, it waits 6.
    if (settings_.interframeDelayMs == 0 || !transferred_)
        return;
    const uint64_t elapsedMs = ElapsedNs(lastTransferNs_) / 1000000u;
    if (settings_.interframeDelayMs > elapsedMs)
        DelayMs(static_cast<uint32_t>(settings_.interframeDelayMs - elapsedMs));
}

// Writes until the device has taken all count bytes, waiting for room between partial writes.
// Returns 0 or an errno, and written is the number of bytes taken even on failure.
int CSerialPort::WriteChunk(const uint8_t* data, uint32_t count, uint32_t& written)
{
    written = 0;
    // The budget grows with the chunk: timeout_ 100 ms and 8 bytes allow 1800 ms.
    const uint64_t limitMs = static_cast<uint64_t>(timeout_) * count + kWriteSlackMs;
    const uint64_t start = platform::TickCount64();
    while (written < count) {
        long n = device_->WriteSome(data + written, count - written);
        // A negative count carries the error number, which is returned as a positive errno.
        if (n < 0)
            return static_cast<int>(-n);
        written += static_cast<uint32_t>(n);
        if (written == count)
            break;
        const uint64_t elapsed = platform::TickCount64() - start;
        if (elapsed >= limitMs)
            return ETIMEDOUT;
        int error = 0;
        // The wait gets only what is left of the budget, so repeated partial writes cannot stretch
        // it.
        platform::SerialWait wait = device_->WaitWritable(static_cast<uint32_t>(limitMs - elapsed), &cancel_, error);
        if (wait == platform::SerialWait::Cancelled)
            return ECANCELED;
        if (wait == platform::SerialWait::Failed)
            return error;
    }
    return 0;
}

int32_t CSerialPort::Write(const uint8_t* data, uint32_t count)
{
    // Null data is refused even for count 0. The interframe delay runs before the count check, so
    // an empty write still paces the line.
    if (data == nullptr)
        return ZE_POINTER;
    if (!device_->IsOpen()) {
        Log(zlog::IO_TX, " ERROR, port is closed!");
        return ZE_FAIL;
    }
    WaitInterframe();
    if (count == 0)
        return ZS_OK;
    // With an inter-byte delay, each byte is a chunk of its own: written, drained, then followed
    // by the delay. Otherwise the whole frame is one chunk.
    const uint32_t chunk = settings_.interbyteDelayUs != 0 ? 1u : count;
    int32_t result = ZS_OK;
    uint32_t total = 0;
    for (uint32_t offset = 0; offset < count; offset += chunk) {
        if (offset > 0)
            DelayUs(settings_.interbyteDelayUs);
        const uint32_t size = count - offset < chunk ? count - offset : chunk;
        uint32_t written = 0;
        int error = WriteChunk(data + offset, size, written);
        // A device found gone is marked lost here, before the checks below end the write.
        NoteError(error);
        if (written > 0) {
            if (settings_.interbyteDelayUs != 0)
                device_->Drain(timeout_ + kWriteSlackMs, &cancel_);
            MarkTransfer();
            total += written;
        }
        // A time-out and a short write without an error are both reported as a count mismatch.
        // outputLeftOver_ makes the next Purge flush the unsent output.
        if (error == ETIMEDOUT || (error == 0 && written < size)) {
            Log(zlog::IO_TX, "\nERROR(dwWritten(%i) != count(%i))", static_cast<int>(written), static_cast<int>(size));
            result = ZE_FAIL;
            outputLeftOver_ = true;
            break;
        }
        if (error != 0) {
            // A cancel is not logged, but it still fails the write.
            if (error != ECANCELED)
                Log(zlog::IO_TX, "\nERROR, write failed (system error %u)", error);
            result = ZE_FAIL;
            outputLeftOver_ = true;
            break;
        }
    }
    // Kept for EndSend, whose drain budget scales with the bytes last written.
    lastWriteCount_ = total;
    if (total == 0)
        return result;
    // Single-byte writes have each waited until their byte was out; a frame written at once
    // leaves the transmitter at the line's speed.
    transmitEndNs_ =
        settings_.interbyteDelayUs != 0 ? 0 : platform::MonotonicNs() + static_cast<uint64_t>(total) * CharacterNs();
    if (target_ != nullptr)
        target_->OnBytesSent(total);
    if (Logger() != nullptr)
        Logger()->Dump(zlog::IO_TX, zlog::kLevel, data, total);
    // The bytes just sent are read back through Read in echo mode, so they are neither counted nor
    // dumped as received input.
    if (settings_.suppressEcho) {
        int32_t echo = CheckEcho(*this, data, total, [this](uint8_t* byte) { return Read(byte, 1, true); });
        if (Z_FAILED(echo))
            result = echo;
        else
            transmitEndNs_ = 0; // every byte has come back: the frame is out
    }
    return result;
}

// Echo reads come from Write's echo check. They skip the transmit allowance and the counting and
// dumping, and they log with their own tag.
int32_t CSerialPort::Read(uint8_t* buffer, uint32_t count, bool echo, uint64_t deadlineMs)
{
    const char* tag = echo ? "ERROR supressing echo" : "ERROR";
    if (buffer == nullptr)
        return ZE_POINTER;
    // rxLock_ is held for the whole read, so Purge and HasPendingInput wait until it ends.
    std::lock_guard<std::mutex> guard(rxLock_);
    if (!device_->IsOpen()) {
        Log(zlog::IO_RX, "\n%s, port is closed!", tag);
        return ZE_FAIL;
    }
    const uint64_t start = platform::TickCount64();
    // One extra ms is allowed per requested byte: timeout_ 1000 and 8 bytes give 1008 ms, plus
    // whatever the request still needs on the line.
    uint64_t totalMs = static_cast<uint64_t>(timeout_) + count;
    // The answer cannot start before the request has gone out.
    if (!echo)
        totalMs += TransmitLeftMs();
    // A deadline can shorten the budget but never lengthen it; a deadline already past leaves a
    // budget of 0.
    if (deadlineMs != kNoDeadline)
        totalMs = deadlineMs > start ? (deadlineMs - start < totalMs ? deadlineMs - start : totalMs) : 0;
    uint64_t lastByte = start;
    // Bytes kept from an earlier read are handed out first.
    uint32_t got = TakeKept(buffer, count);
    int32_t result = ZS_OK;
    while (got < count) {
        const uint64_t now = platform::TickCount64();
        if (now - start > totalMs)
            break;
        // The extra 1 ms is there because the loop ends only once the elapsed time exceeds
        // totalMs, not when it reaches it.
        uint64_t waitMs = totalMs - (now - start) + 1;
        // Once a byte has arrived, a silence of kCharacterGapMs ends the read as a frame end, and
        // no wait may last past that gap.
        if (got > 0) {
            const uint64_t gap = now - lastByte;
            if (gap >= kCharacterGapMs)
                break;
            if (kCharacterGapMs - gap < waitMs)
                waitMs = kCharacterGapMs - gap;
        }
        int error = 0;
        platform::SerialWait wait = device_->WaitReadable(static_cast<uint32_t>(waitMs), &cancel_, error);
        // A timed-out wait loops back, where the budget check or the gap check ends the read.
        if (wait == platform::SerialWait::TimedOut)
            continue;
        if (wait == platform::SerialWait::Cancelled) {
            result = ZE_FAIL;
            break;
        }
        if (wait == platform::SerialWait::Failed) {
            Log(zlog::IO_RX, "\n%s, waiting for input failed (system error %u)", tag, error);
            NoteError(error);
            result = ZE_FROM_ERRNO(error);
            break;
        }
        // Everything kept has been handed out: the room is empty. All that has arrived is
        // taken in one call; what this read does not want waits for the next.
        long n = device_->ReadSome(rx_, sizeof rx_);
        if (n < 0) {
            Log(zlog::IO_RX, "\n%s, read failed (system error %u)", tag, static_cast<unsigned>(-n));
            NoteError(static_cast<int>(-n));
            result = ZE_FROM_ERRNO(-n);
            break;
        }
        if (n > 0) {
            rxBegin_ = 0;
            rxEnd_ = static_cast<uint32_t>(n);
            got += TakeKept(buffer + got, count - got);
            lastByte = platform::TickCount64();
        }
    }
    // Received bytes are counted and dumped even when the read then fails or times out.
    if (got > 0 && !echo) {
        if (target_ != nullptr)
            target_->OnBytesReceived(got);
        if (Logger() != nullptr)
            Logger()->Dump(zlog::IO_RX, zlog::kLevel, buffer, got);
    }
    if (Z_FAILED(result))
        return result;
    if (got < count) {
        Log(zlog::IO_RX, echo ? " TIMEOUT supressing echo" : " TIMEOUT");
        return ZE_TIMEOUT;
    }
    // Only a complete read marks a transfer for the interframe delay.
    MarkTransfer();
    return ZS_OK;
}

void CSerialPort::Purge()
{
    std::lock_guard<std::mutex> guard(rxLock_);
    // Kept bytes are dropped even on a closed port.
    rxBegin_ = rxEnd_ = 0;
    if (!device_->IsOpen())
        return;
    // Output left over by a failed write is flushed once, and the flag is cleared.
    if (outputLeftOver_.exchange(false))
        NoteError(device_->Flush(false, true));
    // What waits is taken and dropped in one call where it fits; a device that keeps sending
    // is read until it pauses, for at most kPurgeDrainMs.
    const uint64_t start = platform::TickCount64();
    while (platform::TickCount64() - start < kPurgeDrainMs) {
        const long n = device_->ReadSome(rx_, sizeof rx_);
        // A read error notes a lost device and stops the drain; 0 bytes means the input has
        // paused.
        if (n < 0)
            NoteError(static_cast<int>(-n));
        if (n <= 0)
            break;
    }
}

bool CSerialPort::HasPendingInput()
{
    std::lock_guard<std::mutex> guard(rxLock_);
    if (!device_->IsOpen())
        return false;
    // Bytes kept in rx_ count as pending without asking the device.
    if (rxEnd_ > rxBegin_)
        return true;
    uint32_t pending = 0;
    const int error = device_->PendingInput(pending);
    NoteError(error);
    return error == 0 && pending > 0;
}

bool CSerialPort::WaitForCts()
{
    const uint64_t start = platform::TickCount64();
    for (;;) {
        bool on = false;
        // A device that cannot report its modem lines counts as CTS off; one that is gone
        // will not raise it.
        const int error = device_->GetCts(on);
        if (error == 0 && on)
            return true;
        NoteError(error);
        if (lost_)
            return false;
        // ctsTimeoutMs counts from the first check. The line is polled about every millisecond,
        // and a true result from cancel_.Wait ends the wait as a failure.
        if (platform::TickCount64() - start > settings_.ctsTimeoutMs) {
            Log(zlog::SERIAL, "ERROR, no CTS within %u ms", settings_.ctsTimeoutMs);
            return false;
        }
        if (cancel_.Wait(1))
            return false;
    }
}

bool CSerialPort::BeginSend()
{
    // Stale input is dropped before each frame, so the answer read afterwards is not mixed with
    // old bytes.
    Purge();
    // Only software toggling keys RTS here; in the other modes the line stays as ApplyModemLines
    // left it.
    if (rtsMode_ != kRtsSoftwareToggle)
        return true;
    SetRts(true);
    // RTS is up for delayBeforeMs before the first byte is written.
    DelayMs(settings_.delayBeforeMs);
    if (settings_.waitCts && !WaitForCts()) {
        // The frame is not sent: do not leave the line keyed until the next one.
        SetRts(false);
        return false;
    }
    return true;
}

bool CSerialPort::EndSend()
{
    // RTS dropped after the frame needs to know when it has left. Otherwise the read of the
    // answer allows for the time a short frame takes on the line (see Read); a long one is
    // waited for, so that the answer's whole receive time is left once it is out. Output to
    // a device that is gone is lost with it: nothing to wait for.
    const bool wait = rtsMode_ == kRtsSoftwareToggle || TransmitLeftMs() > kLongTransmitMs;
    if (wait && device_->IsOpen() && !lost_) {
        // Budget: timeout_ per byte of the last write plus the slack, clamped below 0xFFFFFFFF for
        // the 32-bit parameter.
        const uint64_t limitMs = static_cast<uint64_t>(timeout_) * lastWriteCount_ + kWriteSlackMs;
        int error = device_->Drain(static_cast<uint32_t>(limitMs < 0xFFFFFFFFu ? limitMs : 0xFFFFFFFEu), &cancel_);
        NoteError(error);
        // A failed drain discards what is still queued; a cancelled drain is not logged and leaves
        // the output in place.
        if (error != 0 && error != ECANCELED) {
            Log(zlog::SERIAL, "ERROR, output not sent (system error %u)", error);
            device_->Flush(false, true);
        }
        // Only a finished drain clears transmitEndNs_, so after a failed one the next read still
        // allows for the transmit time.
        if (error == 0)
            transmitEndNs_ = 0;
    }
    if (rtsMode_ == kRtsSoftwareToggle) {
        // RTS stays up for delayAfterMs after the drain before it drops.
        DelayMs(settings_.delayAfterMs);
        SetRts(false);
    }
    // Always true: a failure shows only in the log and in lost_.
    return true;
}
