/*
 * Rebuilds an old-form request by reading its fields at fixed byte offsets rather than through the
 * struct's members. The current record is zeroed first, so any field the old forms lack stays
 * zero. The old forms have two layouts, packed and aligned. Which one applies is decided by the
 * masked-service bit and by where nonzero bytes lie between offsets 18 and 30. The 16-bit version
 * at offset 0 only decides whether a status handle is read.
 */
#include "driver/request_conversion.h"

#include <cstring>

#include "zolan/status.h"

namespace {

// memcpy lets unaligned offsets such as 18 and 22 be read without any alignment requirement, in
// the host's byte order.
template <class T> T At(const uint8_t* bytes, size_t offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// Checks the half-open byte range [from, to).
bool AllZero(const uint8_t* bytes, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

} // namespace

int32_t ConvertOldRequest(const IORequest* old, IORequest* current)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(old);
    *current = IORequest{};
    current->version = ZREQ_VERSION_CURRENT;
    current->service = At<uint16_t>(bytes, 2);
    current->count = At<uint16_t>(bytes, 4);
    current->element = At<uint16_t>(bytes, 6);
    current->blockSize = At<uint16_t>(bytes, 8);
    current->n1 = At<uint16_t>(bytes, 10);
    current->n2 = At<uint16_t>(bytes, 12);
    current->n3 = At<uint16_t>(bytes, 14);
    current->n4 = At<uint16_t>(bytes, 16);
    const uint16_t version = At<uint16_t>(bytes, 0);

    // Packed records hold their masks and extras in bytes 18 to 27; aligned ones are accepted only
    // with bytes 20 to 29 all zero. For example, nonzero bytes only at 28 or 29 choose packed;
    // nonzero bytes only at 18 or 19 choose aligned; all zero chooses aligned; nonzero bytes in
    // both windows fail.
    const bool packedZero = AllZero(bytes, 18, 28);
    const bool alignedZero = AllZero(bytes, 20, 30);
    bool packed;
    if ((current->service & ZSVC_MASKED) != 0)
        packed = true;
    else if (!alignedZero && packedZero)
        packed = true;
    else if (!alignedZero && !packedZero)
        return ZE_FAIL;
    else
        packed = false;

    if (packed) {
        current->andMask = At<uint32_t>(bytes, 18);
        current->orMask = At<uint32_t>(bytes, 22);
        current->extra1 = bytes[26];
        current->extra2 = bytes[27];
        current->value = At<uint32_t>(bytes, 28);
        // Only version 2 records carry a status handle; for versions 0 and 1 it stays zero.
        if (version == 2)
            current->status = At<uint32_t>(bytes, 32);
        // In the packed form, a single-value read with a block size above 1 becomes a block read.
        if (current->service == ZSVC_READ_VALUE && current->blockSize > 1)
            current->service = ZSVC_READ_BLOCK;
    } else {
        // The aligned form takes only value and status, 4 bytes further on than in the packed
        // form; its mask fields stay zero.
        current->value = At<uint32_t>(bytes, 32);
        if (version == 2)
            current->status = At<uint32_t>(bytes, 36);
    }
    return ZS_OK;
}
