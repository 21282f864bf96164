// Holds one counted reference to a value and releases it when it goes out of scope.
#pragma once

#include "hv.h"

class ValueRef {
public:
    explicit ValueRef(HVALUE value = 0) : value_(value) {}
    ~ValueRef()
    {
        if (value_ != 0)
            hvRelease(value_);
    }
    ValueRef(const ValueRef&) = delete;
    ValueRef& operator=(const ValueRef&) = delete;

    HVALUE Get() const { return value_; }
    explicit operator bool() const { return value_ != 0; }
    // Gives the reference up to the caller.
    HVALUE Detach()
    {
        HVALUE value = value_;
        value_ = 0;
        return value;
    }

private:
    HVALUE value_;
};
