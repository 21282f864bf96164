// Base of every library object that logs: a counted reference to the driver globals and
// the logging call that goes through them.
#pragma once

#include <cstdarg>

#include "core/io_globals.h"

class CIOApi {
public:
    explicit CIOApi(CIOGlobals* globals) : globals_(globals)
    {
        if (globals_ != nullptr)
            globals_->AddRef();
    }
    CIOApi(const CIOApi& other) : CIOApi(other.globals_) {}
    CIOApi& operator=(const CIOApi&) = delete;
    ~CIOApi()
    {
        if (globals_ != nullptr)
            globals_->Release();
    }

    CIOGlobals* Globals() const { return globals_; }
    CIOLogger* Logger() const { return globals_ != nullptr ? globals_->Logger() : nullptr; }

    // Writes a formatted message in a category; nothing is done for a null format.
    void Log(int category, const char* format, ...) const __attribute__((format(printf, 3, 4)))
    {
        va_list args;
        va_start(args, format);
        LogV(category, format, args);
        va_end(args);
    }
    void LogV(int category, const char* format, va_list args) const
    {
        CIOLogger* logger = Logger();
        if (logger != nullptr && format != nullptr)
            logger->LogV(category, zlog::kLevel, format, args);
    }

private:
    CIOGlobals* globals_;
};

// CIOApi bound to a derived globals type.
template <class G> class TIOApi : public CIOApi {
public:
    explicit TIOApi(G* globals) : CIOApi(globals) {}
    G* Globals() const { return static_cast<G*>(CIOApi::Globals()); }
};
