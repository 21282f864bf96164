/*
 * Writes verbose log lines, stamped with the seconds since construction and flushed at once.
 */
#include "logger.h"

namespace mbsim {

void Logger::Line(const std::string& text) const
{
    if (!verbose_)
        return;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::fprintf(out_, "%9.3f %s\n", seconds, text.c_str());
    std::fflush(out_);
}

} // namespace mbsim
