// Names of the Modbus driver's parameters.
#pragma once

namespace modbus_param {

// The start check refuses a value that is not a whole number within the signed 32-bit range;
// whether it names a known framing is left to the framing.
inline constexpr const char* kModbusMode = "ModiconModbus.ModbusMode";
inline constexpr const char* kAddressedFrom1 = "ModiconModbus.Olderaddr";
inline constexpr const char* kConfigFile = "ModiconModbus.ConfigFile";
inline constexpr const char* kUserTypesConfigFile = "ModiconModbus.UserTypesConfigFile";
inline constexpr const char* kUseDefaultSlaveAddress = "ModiconModbus.UseDefaultSlaveAddress";
// Refused at start unless a whole number from 0 to 255, since it is used as one byte.
inline constexpr const char* kDefaultSlaveAddress = "ModiconModbus.DefaultSlaveAddress";
inline constexpr const char* kUseSwapAddressDelay = "ModiconModbus.UseSwapAddressDelay";
// Checked at start even while unused, with 0 taking the place of a bad value.
inline constexpr const char* kSwapAddressDelay = "ModiconModbus.SwapAddressDelay";
inline constexpr const char* kWaitSilenceOnError = "ModiconModbus.WaitSilenceOnError";
inline constexpr const char* kEnableCMSAddressing = "ModiconModbus.EnableCMSAddressing";
inline constexpr const char* kEnCustomizeMaxPDUSize = "ModiconModbus.EnCustomizeMaxPDUSize";
// Read only when the flag above is set; a value above 253 is capped at 253.
inline constexpr const char* kMaxPDUSize = "ModiconModbus.MaxPDUSize";
inline constexpr const char* kEnableReconnectAfterTimeout = "ModiconModbus.EnableReconnectAfterTimeout";
inline constexpr const char* kEnableGenSOERegGrouping = "ModiconModbus.EnableGenSOERegGrouping";
inline constexpr const char* kEnableErrorHistory = "ModiconModbus.EnableErrorHistory";

// Log file of a new configuration.
inline constexpr const char* kDefaultLogFilename = "/tmp/qxLogs/Modbus_%DATE%.log";

} // namespace modbus_param
