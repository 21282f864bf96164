// Element access: the rules that let one set of accessors serve scalars, typed arrays,
// arrays of values and lists. The store's lock is held by the caller.
//
// - A scalar is an array of one element (index 0); null has no elements.
// - A typed array converts on the way in and out (convert.h).
// - In an array of values or a list, element i is a value of its own: a typed getter converts
//   that value (which must be a scalar), a typed setter puts a new scalar value in its place.
#pragma once

#include "convert.h"
#include "store.h"

namespace hv {

// Element i as a conversion source; false when there is no such element or it holds no
// scalar.
bool ReadElement(Store& store, Value& value, uint16_t index, ScalarRef& out);
// Element i as text owned by the value that holds it (see Value::texts); nullptr on failure.
const char* ElementText(Store& store, Value& value, uint16_t index);

// Element setters. On null or a scalar, index 0 makes the value a scalar of x's type.
bool WriteElement(Store& store, Value& value, uint16_t index, const ScalarRef& x);
// Stores a value: an array of values or a list keeps the handle itself (with a reference of
// its own, refusing a value that would then hold itself); a typed array takes the value's
// scalar converted to its element type; null or a scalar at index 0 takes a copy of a scalar
// or null value's data.
bool WriteElementValue(Store& store, Value& value, uint16_t index, HVALUE element);
// A new reference to element i of an array of values or a list; for any other value a new
// scalar value (quality 192, timestamp 0) holding a copy of the element. 0 on failure.
HVALUE ElementValue(Store& store, Value& value, uint16_t index);

// The value becomes a scalar of x's type; quality and timestamp stay.
void WriteScalar(Store& store, Value& value, const ScalarRef& x);
// The value becomes an array of count new elements (0, "" or new null values); element type
// 12 makes a list of count new null values.
bool MakeArray(Store& store, Value& value, uint8_t type, uint16_t count);

} // namespace hv
