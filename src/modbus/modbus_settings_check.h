// The check of the settings made when communication starts. The store's getters give their
// default for a value that is not a number and cut numbers to the width they are used in,
// without a word: a port of 70000 would connect to 4464 and a time-out of "abc" pass for
// the default. Here every such value is either refused, failing the start, or replaced in
// the host's store, with a log line naming the parameter, its value and what was done.
//
// - Where the driver talks to (ports, the default slave address, the Modbus mode): a value
//   that is not a whole number or is out of range refuses the start.
// - Tuning values (the time-out, the swap delay, the PDU size): such a value is replaced by
//   its default, with a warning; a PDU size above 253 is capped at 253.
#pragma once

#include <cstdint>

#include "config/config_data.h"
#include "core/io_api.h"

namespace modbus_settings {

// The largest PDU the protocol allows.
constexpr uint32_t kMaxPduSize = 253;

// Checks and corrects the store; ZS_OK, or ZE_INVALIDARG when a value refuses the start.
int32_t CheckStartSettings(const CIOApi* context, CConfigData& store);

// The PDU size the driver works with: "ModiconModbus.MaxPDUSize" when
// "ModiconModbus.EnCustomizeMaxPDUSize" is set, at most 253; 253 otherwise and for a value
// that is not a whole number or is negative. Says nothing (the start check does).
uint32_t EffectiveMaxPduSize(const CConfigData& store);

// A run-time change of a number the host keeps: true with the value when it is a whole
// number within lowest to highest; otherwise false, after logging that the value in use is
// kept.
bool AcceptRunTimeNumber(const CIOApi* context, const CConfigData& store, const char* name, int64_t lowest,
                         int64_t highest, int64_t inUse, int64_t& value);

} // namespace modbus_settings
