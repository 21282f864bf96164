/*
 * Sorts IEEE single patterns by their exponent and fraction fields, and converts float_GE patterns
 * to and from doubles. Decoding sign-extends the 24-bit mantissa and scales it with ldexp.
 * Encoding tries three shapes in turn: an exact integer, a fixed point with 8 fraction bits, and
 * an 11-bit mantissa with a computed exponent.
 */
#include "types/float_formats.h"

#include <cmath>

namespace DriverDataTypes {
namespace {

constexpr int32_t kMantissaMax = 0x7FFFFF;
constexpr int32_t kMantissaMin = -0x800000;

uint32_t Pack(int exponent, int32_t mantissa)
{
    // The exponent is narrowed to 8 bits of two's complement, so -8 becomes 0xF8 in the top byte.
    // The mantissa is cut to 24 bits, so -1 becomes 0xFFFFFF.
    return (static_cast<uint32_t>(static_cast<uint8_t>(static_cast<int8_t>(exponent))) << 24) |
           (static_cast<uint32_t>(mantissa) & 0xFFFFFFu);
}

} // namespace

FloatPattern ClassifyFloatPattern(uint32_t pattern)
{
    const uint32_t exponent = (pattern >> 23) & 0xFFu;
    const uint32_t fraction = pattern & 0x7FFFFFu;
    if (exponent == 0 && fraction != 0)
        return FloatPattern::kDenormal;
    if (exponent == 0xFF)
        return fraction != 0 ? FloatPattern::kNaN : FloatPattern::kInfinity;
    return FloatPattern::kOrdinary;
}

double DecodeFloatGE(uint32_t pattern)
{
    // Sign-extends the 24-bit mantissa.
    const int32_t mantissa = static_cast<int32_t>(pattern << 8) >> 8;
    const int exponent = static_cast<int8_t>(static_cast<uint8_t>(pattern >> 24));
    return std::ldexp(static_cast<double>(mantissa), exponent);
}

bool EncodeFloatGE(double x, uint32_t& pattern)
{
    if (!std::isfinite(x))
        return false;
    double whole = 0.0;
    const double fraction = std::modf(x, &whole);
    if (fraction == 0.0 && whole >= kMantissaMin && whole <= kMantissaMax) {
        pattern = Pack(0, static_cast<int32_t>(whole));
        return true;
    }
    if (x >= -32768.0 && x <= 32768.0) {
        // Truncation is toward zero: 1.5 gives 384 with exponent -8, and 384 / 256 = 1.5.
        pattern = Pack(-8, static_cast<int32_t>(std::trunc(x * 256.0)));
        return true;
    }
    int e = 0;
    const double m = std::frexp(x, &e);
    // frexp gives m in [0.5, 1), so m times 2048 has at most 11 bits, and e - 11 restores the
    // scale. For 100000.5, e is 17 and m is about 0.76294, giving mantissa 1562 and exponent 6,
    // which is 99968.
    const int exponent = e - 11;
    if (exponent > 127)
        return false;
    pattern = Pack(exponent, static_cast<int32_t>(std::trunc(m * 2048.0)));
    return true;
}

} // namespace DriverDataTypes
