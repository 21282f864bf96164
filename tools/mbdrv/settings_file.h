// mbdrv keeps the driver's settings handle in a text file that a person can read and edit:
//
//   # comment
//   header str "Generic Config Data v1.00"
//   IO.Type = str "Serial"
//   IO.TimeoutMs = u32 1000
//   ModiconModbus.ConfigFile = str
//       "[Functions]\n"
//       "Function:\t1\n"
//
// The header line holds element 0 of the handle, and each NAME = VALUE line one name and value
// pair after it (a name that is not a plain word is written in quotes). A handle of any other
// shape is kept whole as "raw = VALUE". Values use the syntax of value_syntax.h.
#pragma once

#include <string>
#include <string_view>

#include "hv.h"

namespace mbdrv {

// The text of a settings handle (0 stands for a null handle).
std::string FormatSettings(HVALUE settings);

// Parses a settings text into a new handle. Returns 0 with error set when the text is not valid,
// also when it sets a parameter twice (names compared without regard to ASCII case).
HVALUE ParseSettings(std::string_view text, std::string& error);

// Reads and parses a file. Returns 0 with error set ("cannot read ...", "line N: ...").
HVALUE ReadSettingsFile(const std::string& path, std::string& error);

// Writes the text of a handle to a file through a temporary file, so that a failed write
// never leaves a half-written file. Returns false with error set.
bool WriteSettingsFile(const std::string& path, HVALUE settings, std::string& error);

// Finds the pair of a parameter (names compared without regard to ASCII case) in a handle of
// the standard shape; returns the index of its value element, or 0 when absent.
uint16_t FindParameter(HVALUE settings, std::string_view name);

// Sets a parameter of a handle of the standard shape to a copy of value: the pair of the
// name (without regard to case) is changed, or a new pair is added. False with error set.
bool SetParameter(HVALUE settings, std::string_view name, HVALUE value, std::string& error);

} // namespace mbdrv
