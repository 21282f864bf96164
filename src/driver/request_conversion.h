// Requests in the record forms of versions 0 to 2, turned into the current form.
#pragma once

#include <cstdint>

#include "zolan/records.h"

// Builds a current-form record from an old one (version below 3), reading only the offsets of
// the old forms. E_FAIL when the record fits neither packing.
int32_t ConvertOldRequest(const IORequest* old, IORequest* current);
