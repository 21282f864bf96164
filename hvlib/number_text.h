// Numbers as text and back, independent of the process locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hv {

// A decimal number read from a text: exact when the text is a whole number that fits 64
// bits, a double otherwise.
struct DecimalNumber {
    bool isInteger = false;
    int64_t integer = 0;
    double real = 0.0;
};

// The whole text must be one decimal number: optional blanks, an optional sign, digits with
// an optional decimal point and an optional exponent, optional blanks. No hexadecimal, no
// "inf" or "nan"; a number outside the range of a double (too large or too small) fails.
bool ParseDecimal(std::string_view text, DecimalNumber& out);

std::string FormatSigned(int64_t x);          // "%d"
std::string FormatUnsigned(uint64_t x);       // "%u"
std::string FormatReal(double x, int digits); // "%.<digits>g"

} // namespace hv
