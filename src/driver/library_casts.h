// The library's casts between the raw units of a block read and a tag's value.
//
// Cast code: 0x80000000 + mode * 0x10000 + from * 0x100 + to, with from the type of the raw
// units and to the type of the tag's value. Mode 0 converts element by element between the
// signed and unsigned type of one width (and U8 units into strings); modes 1 and 2 combine
// groups of `size` units into one element, the first unit least significant in mode 1 and
// most significant in mode 2. `count` is the number of raw units in both directions.
#pragma once

#include <cstdint>

#include "hv.h"

// Whether the code is one of the library's casts.
bool IsLibraryCast(uint32_t castCode);

// Raw units (source) into the tag's value (destination).
int32_t LibraryCastAfterRead(HVALUE source, uint32_t size, uint32_t count, uint32_t castCode, HVALUE destination);
// The tag's value (source) into raw units (destination).
int32_t LibraryCastBeforeWrite(HVALUE source, uint32_t size, uint32_t count, uint32_t castCode, HVALUE destination);
