// Times: GenTime and Sp_time (8-byte calendar records, elements the operation's Size apart),
// UTC64d (seconds as a double) and UTC32 (whole seconds).
#include <cstring>

#include "types/byte_order.h"
#include "types/element_access.h"
#include "types/element_codecs.h"
#include "types/host_time.h"
#include "zolan/status.h"

namespace DriverDataTypes {

// GenTime takes Swap Bytes on each byte pair and ignores the other options.
int32_t DecodeGenTimeElement(const DecodeJob& job, uint32_t i, Element& out)
{
    // Offset(i) places element i; the check on the offset comes first so that the length
    // subtraction cannot wrap.
    const size_t offset = job.Offset(i);
    if (offset > job.data.Length() || job.data.Length() - offset < 8)
        return InternalError(job.reports, ZE_UNEXPECTED);
    uint8_t bytes[8];
    // When bit 0 of the mask is set, the bytes within each pair are swapped on read: j = 0 reads
    // offset + 1 and j = 1 reads offset.
    for (size_t j = 0; j < 8; ++j)
        bytes[j] = job.data.At(offset + (j ^ (job.mask & 1u)));
    const HVCALENDAR calendar = GenTimeToCalendar(bytes);
    HVTIME time{};
    if (!hvXToTime(&calendar, &time)) {
        job.reports.Report(true, TypeErrorClass::kProtocol, "ERROR: invalid GenTime value received (%s)!",
                           FormatCalendar(calendar).text);
        return ZE_FAIL;
    }
    out = time;
    return ZS_OK;
}

// Each element writes its own time; a value holding one time writes it for every element.
int32_t EncodeGenTimeElements(const EncodeJob& job, DataBuffer& out)
{
    // A value of a single time supplies that time to every element. Any other value is first
    // passed through RequireElements for job.count elements.
    const bool oneTimeForAll = hvGetCount(job.value) == 1;
    if (!oneTimeForAll) {
        const int32_t status = RequireElements(job, job.count);
        if (status < 0)
            return status;
    }
    for (uint32_t k = 0; k < job.count; ++k) {
        // Element k is taken from job.first + k, so a write may begin inside a longer value.
        const uint32_t source = oneTimeForAll ? 0 : job.first + k;
        HVTIME time{};
        HVCALENDAR calendar{};
        if (!ElementTime(job.value, source, time) || !hvTimeToX(&time, &calendar)) {
            job.reports.Report(true, TypeErrorClass::kConfiguration, "ERROR: invalid Gen Time format!");
            return ZE_FAIL;
        }
        uint8_t bytes[8];
        CalendarToGenTime(calendar, bytes);
        // Only bit 0 of the mask is passed, matching the pairwise swap of the decoder.
        SwapGroups(bytes, 8, job.mask & 1u);
        out.Append(bytes, sizeof bytes);
    }
    return ZS_OK;
}

int32_t DecodeSpTimeElement(const DecodeJob& job, uint32_t i, Element& out)
{
    const size_t offset = job.Offset(i);
    uint8_t bytes[8];
    for (size_t j = 0; j < 8; ++j)
        bytes[j] = job.data.At(offset + j);
    // Sp_time hands the whole mask to SwapGroups, unlike GenTime.
    SwapGroups(bytes, 8, job.mask);
    const HVCALENDAR calendar = SpTimeToCalendar(bytes);
    HVTIME time{};
    if (!hvXToTime(&calendar, &time)) {
        // Goes only to the log, so nothing is recorded in the error history for this failure.
        job.reports.Log("%s: %s", "ERROR - invalid Sepam time received", FormatCalendar(calendar).text);
        return ZE_FAIL;
    }
    out = time;
    return ZS_OK;
}

// Only times from 2000 to 2099 can be written.
int32_t EncodeSpTimeElement(const EncodeJob& job, uint32_t i, DataBuffer& out)
{
    // A non-time element is refused with ZE_INVALIDARG before any conversion is tried.
    if (!ElementIsTime(job.value, i)) {
        job.reports.Report(true, TypeErrorClass::kConfiguration, "ERROR: value written is not a date/time type!");
        return ZE_INVALIDARG;
    }
    HVTIME time{};
    HVCALENDAR calendar{};
    if (!ElementTime(job.value, i, time) || !hvTimeToX(&time, &calendar))
        return InternalError(job.reports, ZE_UNEXPECTED);
    const uint16_t year = calendar.year;
    // The year is checked on the calendar form, after the conversion, so a time in 2100 is refused
    // here.
    if (year < 2000 || year > 2099) {
        job.reports.Report(true, TypeErrorClass::kConfiguration,
                           "ERROR: data type out of range (1/1/2000 - 12/31/2099)!");
        return ZE_INVALIDARG;
    }
    uint8_t bytes[8];
    CalendarToSpTime(calendar, bytes);
    SwapGroups(bytes, 8, job.mask);
    out.Append(bytes, sizeof bytes);
    return ZS_OK;
}

int32_t DecodeUTC64dElement(const DecodeJob& job, uint32_t i, Element& out)
{
    // The 8 bytes are reordered by the mask, then their bit pattern is copied into a double. A
    // time that SecondsToHostTime cannot convert fails as a protocol error.
    const uint64_t pattern = ReadOrdered(job.data, job.Offset(i), 8, job.mask);
    double seconds;
    std::memcpy(&seconds, &pattern, sizeof seconds);
    HVTIME time{};
    if (!SecondsToHostTime(seconds, time)) {
        job.reports.Report(true, TypeErrorClass::kProtocol, "ERROR: invalid UTC64d value received (%g)!", seconds);
        return ZE_FAIL;
    }
    out = time;
    return ZS_OK;
}

int32_t EncodeUTC64dElement(const EncodeJob& job, uint32_t i, DataBuffer& out)
{
    HVTIME time{};
    if (!ElementTime(job.value, i, time))
        return RefuseElement(job, i);
    const double seconds = HostTimeToSeconds(time);
    uint64_t pattern;
    std::memcpy(&pattern, &seconds, sizeof pattern);
    AppendOrdered(out, 8, pattern, job.mask);
    return ZS_OK;
}

int32_t DecodeUTC32Element(const DecodeJob& job, uint32_t i, Element& out)
{
    // Only the low two mask bits apply. The 4 bytes are whole seconds with a zero second member,
    // and no value is rejected.
    out = HVTIME{uint32_t(ReadOrdered(job.data, job.Offset(i), 4, job.mask & 3u)), 0};
    return ZS_OK;
}

int32_t EncodeUTC32Element(const EncodeJob& job, uint32_t i, DataBuffer& out)
{
    HVTIME time{};
    if (!ElementTime(job.value, i, time))
        return RefuseElement(job, i);
    // Only the seconds member of the time is written, with the low two mask bits.
    AppendOrdered(out, 4, time.seconds, job.mask & 3u);
    return ZS_OK;
}

} // namespace DriverDataTypes
