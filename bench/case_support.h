// What the cases share: the programs they start and the median of a series.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "clients.h"
#include "launcher.h"

namespace bench {

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// This program in its client mode for one side on a link (see client_mode.h).
inline std::vector<std::string> ClientArgs(const std::string& side, const Link& link, int registers)
{
    return {SelfPath(),
            "--client",
            side,
            link.tcp ? "tcp" : "rtu",
            link.tcp ? std::to_string(link.port) : link.device,
            std::to_string(registers)};
}

inline const char* const kSides[2] = {"driver", "libmodbus"};

} // namespace bench
