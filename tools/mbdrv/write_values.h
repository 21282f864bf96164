// How mbdrv turns the texts given to `write` into values. A device tag's values take the data
// type of its operation, as the operations table of the settings ("ModiconModbus.ConfigFile")
// defines it; a library tag's values take the tag's own type. A text that does not fit that
// type is refused before anything is sent, instead of reaching the device as a converted 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hv.h"

namespace mbdrv {

// What the operations table says about one operation.
struct OperationInfo {
    std::string type; // type name as written (built-in names compare without case)
    long size = 0;    // element size in bytes
};

// Finds an operation in the operations text of a settings handle; false when the text has no
// entry of that number (or the settings hold no operations text).
bool FindOperation(HVALUE settings, uint16_t operation, OperationInfo& out);

// The rule by which each text of a write becomes a value.
struct WriteRule {
    // false: numbers go as r64 and other texts as str, and the driver converts them (used where
    // the type is a structure or is not known here).
    bool typed = false;
    uint8_t type = HV_R64; // element type of each value
    bool bounded = false;  // whole numbers limited to low..high within the type's own range
    int64_t low = 0;
    int64_t high = 0;
    size_t maxLength = 0; // texts longer than this (when not 0) do not fit
    std::string typeName; // the type as the user knows it, for messages
    std::string target;   // "operation 1" or a tag name, for messages
};

// The rule for the values of an operation.
WriteRule RuleForOperation(uint16_t operation, const OperationInfo& info);
// The rule for the values of a library tag of the given element type.
WriteRule RuleForLibraryTag(const std::string& name, uint8_t type);
// The rule for values of an explicit type (--type).
WriteRule RuleForType(uint8_t type);

// Parses one text into value by the rule; false with a one-line error when it does not fit.
bool ParseWriteValue(std::string_view text, const WriteRule& rule, HVALUE value, std::string& error);

} // namespace mbdrv
