// Identity of the calling process and thread.
#pragma once

#include <cstdint>

namespace platform {

uint32_t CurrentThreadId();
uint32_t CurrentProcessId();

} // namespace platform
