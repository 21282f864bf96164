// The two float formats of the wire: IEEE 754 single precision with its special patterns,
// and the device format float_GE (a 24-bit two's-complement mantissa in bits 0-23 and an
// 8-bit two's-complement exponent in bits 24-31, value = mantissa x 2^exponent).
#pragma once

#include <cstdint>

namespace DriverDataTypes {

enum class FloatPattern { kOrdinary, kDenormal, kNaN, kInfinity };

// What an IEEE single pattern holds; zero and negative zero are ordinary.
FloatPattern ClassifyFloatPattern(uint32_t pattern);

double DecodeFloatGE(uint32_t pattern);

// The float_GE pattern of x: integers that fit the mantissa exactly with exponent 0,
// numbers with a fraction between -32768 and 32768 with exponent -8, anything else with
// an 11-bit mantissa. False for NaN, infinities and numbers beyond the exponent's range.
bool EncodeFloatGE(double x, uint32_t& pattern);

} // namespace DriverDataTypes
