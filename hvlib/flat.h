// The flat image of a value: a byte form that holds everything a value is (type, quality,
// timestamp, data; element values and list items nested), for storing or sending a value.
//
//   image   = "HVF" version(1) node
//   node    = type(1) quality(1) timestamp(8, the bits of the double) data
//   data    = nothing for null; one element for a scalar; count(2) and count elements for a
//             typed array; count(2) and count nodes for an array of values or a list
//   element = I8/U8 1 byte, I16/U16 2, I32/U32 4, R32 4 and R64 8 (the bits), TIME
//             seconds(4) milliseconds(4), STR length(4) and the bytes
//
// Numbers are little-endian. Reading is strict: exactly what writing produces is accepted
// (no trailing bytes, no unused type codes, milliseconds below 1000, no NUL inside a text),
// so an image that reads back also writes back byte for byte. Nesting is limited to
// kMaxFlatDepth levels below the top value on both sides. The store's lock is held by the caller.
#pragma once

#include "store.h"

#include <cstdint>

namespace hv {

constexpr uint32_t kMaxFlatDepth = 64;

// The size of the value's image; 0 when it has none (nested too deeply, or above 4 GiB).
uint32_t FlatSize(Store& store, const Value& value);
// Writes the image into buf; false when size is smaller than the image or it has none.
bool WriteFlat(Store& store, const Value& value, uint8_t* buf, uint32_t size);
// A new value read from an image; 0 for anything that is not a complete, valid image.
HVALUE ReadFlat(Store& store, const uint8_t* buf, uint32_t size);

} // namespace hv
