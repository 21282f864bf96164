// Small helpers for the value library tests: a holder that releases its handle, and the
// flat image of a value as bytes.
#pragma once

#include "hv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hvtest {

class Held {
public:
    Held() : handle_(hvCreate()) {}
    explicit Held(HVALUE handle) : handle_(handle) {}
    ~Held()
    {
        if (handle_ != 0)
            hvRelease(handle_);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    HVALUE get() const { return handle_; }
    operator HVALUE() const { return handle_; }

private:
    HVALUE handle_;
};

inline std::vector<uint8_t> FlatImage(HVALUE v)
{
    std::vector<uint8_t> bytes(hvGetFlatSize(v));
    EXPECT_FALSE(bytes.empty());
    EXPECT_TRUE(hvWriteFlat(v, bytes.data(), static_cast<uint32_t>(bytes.size())));
    return bytes;
}

inline std::string TextOf(HVALUE v)
{
    const char* text = nullptr;
    return hvGetStr(v, &text) && text != nullptr ? std::string(text) : std::string("<no text>");
}

} // namespace hvtest
