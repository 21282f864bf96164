/*
 * Reads back the echo of a sent frame one byte at a time and stops at the first failed read or
 * wrong byte, logging that byte's 1-based position.
 */
#include "phys/echo_check.h"

#include "core/io_api.h"
#include "log/log_categories.h"
#include "zolan/status.h"

int32_t CheckEcho(const CIOApi& log, const uint8_t* sent, uint32_t count,
                  const std::function<int32_t(uint8_t*)>& readByte)
{
    // readByte is called count times at most; a count of 0 reads nothing and succeeds.
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t received = 0;
        int32_t status = readByte(&received);
        if (Z_FAILED(status)) {
            log.Log(zlog::IO_RX, "\nERROR receiving echo for byte %u of %u (receive failed, hr = %08X)", i + 1, count,
                    static_cast<uint32_t>(status));
            return status;
        }
        if (received != sent[i]) {
            log.Log(zlog::IO_RX, "\nERROR receiving echo for byte %u of %u (received '%02X' instead of '%02X')", i + 1,
                    count, received, sent[i]);
            return ZE_FAIL;
        }
    }
    return ZS_OK;
}
