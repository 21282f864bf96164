// What a status of the driver means, in a few words for a person.
#pragma once

#include <cstdint>
#include <string>

namespace mbdrv {

// "0x8004E000 time-out: the slave did not answer".
std::string StatusText(int32_t status);

} // namespace mbdrv
