// The text of mbsim --help.
#pragma once

namespace mbsim {

extern const char* const kHelpText;

} // namespace mbsim
