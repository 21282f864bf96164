// The check of a channel that hears its own transmission (a two-wire bus, a loop-back
// modem): the bytes just sent must come back, one by one, before the answer.
#pragma once

#include <cstdint>
#include <functional>

class CIOApi;

// Reads count bytes with readByte and compares them with sent; a failed read gives its
// status, a different byte ZE_FAIL; each failure is logged (IO_RX) through log.
int32_t CheckEcho(const CIOApi& log, const uint8_t* sent, uint32_t count,
                  const std::function<int32_t(uint8_t*)>& readByte);
