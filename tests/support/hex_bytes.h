// Bytes written as hexadecimal text, as frames stand in the tests: "01 03 00 0A".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// Two hexadecimal digits a byte; spaces between the bytes are passed over.
inline std::vector<uint8_t> Hex(const std::string& text)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

} // namespace testing_support
