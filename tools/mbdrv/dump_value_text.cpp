#include "dump_value_text.h"

#include "log/trace_text.h"

namespace mbdrv {

// The driver's own value text, from the same source files (they need only the value library
// and the public headers), so that the dump mbdrv writes cannot drift from the driver's.
std::string DumpValueText(HVALUE value) { return ztrace::ValueText(value, ztrace::kNoPrefix).c_str(); }

} // namespace mbdrv
