// Arbitrary bytes as a flat value image. Reading must never crash or read past the input;
// an image that reads must write back byte for byte, read again, clone, and refuse a buffer
// one byte short.
#include "hv.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Touches every element through the generic accessors, as a host printing the value would.
void Walk(HVALUE v)
{
    const uint8_t type = hvGetType(v);
    const uint16_t count = hvGetCount(v);
    for (uint16_t i = 0; i < count && i < 64; ++i) {
        const char* text = nullptr;
        double number = 0;
        HVTIME time{};
        if (hvGetElemStr(v, i, &text))
            Check(text != nullptr);
        hvGetElemR64(v, i, &number);
        hvGetElemTime(v, i, &time);
        if ((type & 0x7F) == HV_HVAL || type == HV_LIST) {
            const HVALUE element = hvGetElemValue(v, i);
            Check(element != 0);
            hvRelease(element);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    const uint32_t length = static_cast<uint32_t>(size);
    // A copy of exactly `size` bytes, so that the sanitizer sees any read past the end.
    std::vector<uint8_t> input(data, data + size);
    const HVALUE v = hvReadFlat(input.data(), length);
    if (v == 0)
        return 0;

    Check(hvGetFlatSize(v) == length);
    std::vector<uint8_t> again(length);
    Check(hvWriteFlat(v, again.data(), length));
    Check(std::memcmp(again.data(), input.data(), length) == 0);
    Check(!hvWriteFlat(v, again.data(), length - 1));

    const HVALUE reread = hvReadFlat(again.data(), length);
    Check(reread != 0 && hvGetFlatSize(reread) == length && hvGetType(reread) == hvGetType(v));
    const HVALUE clone = hvClone(v);
    Check(clone != 0 && hvGetFlatSize(clone) == length);
    Walk(clone);

    Check(hvRelease(clone));
    Check(hvRelease(reread));
    Check(hvRelease(v));
    Check(hvGetType(v) == HV_NULL && !hvAddRef(v));
    return 0;
}
