// The many-channel case as the measuring program runs it: for each number of channels, a
// client process per side and run (see many_channels.h), the sides taking turns, against one
// epoll slave that serves every connection at once.
#pragma once

#include "cases.h"

namespace bench {

bool RunMany(const Options& options, Results& results);

} // namespace bench
