// A parameter read as a whole number with what was wrong with it, for the checks made when
// communication starts: the store's GetNumber and GetFlag fall back to their default, or
// wrap into the width of their result, without a word.
#pragma once

#include <cstdint>
#include <string>

#include "config/config_data.h"

enum class NumberState {
    kAbsent,          // no such parameter
    kValid,           // a whole number within the range
    kNotAWholeNumber, // a text that is no number ("abc", "502abc"), NaN, a fraction, no single value
    kOutOfRange,      // a whole number (or an infinity) outside the range
};

struct NumberParameter {
    NumberState state = NumberState::kAbsent;
    int64_t value = 0; // when valid
    std::string text;  // the value as the store holds it, for messages
};

// Reads the parameter as a whole number from lowest to highest. Numbers of every width, and
// texts that are a decimal number as a whole, are read.
NumberParameter ReadNumberParameter(const CConfigData& store, const char* name, int64_t lowest, int64_t highest);

// A port number 1 to 65535, or 0 when the parameter is absent or holds anything else, so
// that a port out of range is not cut to 16 bits (70000 would become 4464).
uint16_t PortNumber(const CConfigData& store, const char* name);
