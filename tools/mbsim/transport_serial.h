// A serial device opened raw with termios, non-blocking, in the line settings of the options.
#pragma once

#include <string>

#include "options.h"

namespace mbsim {

// The open descriptor, or -1 with a reason in error.
int OpenSerialLine(const SerialSettings& settings, std::string& error);

// Raw mode (no echo, no line editing, 8 bits through) on an open terminal.
bool MakeRaw(int fd, std::string& error);

} // namespace mbsim
