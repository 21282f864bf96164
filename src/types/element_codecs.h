// The per-type functions of the element table (element_codec.cpp), by family. Decode...Element
// converts element i of a decode job, Encode...Element element i of an encode job (the table
// runs it over the job with EncodeEach), Encode...Elements a whole encode job.
#pragma once

#include "types/element_codec.h"

namespace DriverDataTypes {

// Coils (coil_codecs.cpp).
int32_t DecodeBitElement(const DecodeJob& job, uint32_t i, Element& out);
// A single coil: only the job's first element counts, written as the two bytes FF 00 or 00 00.
// Further elements are ignored, and a count of 0 appends nothing.
int32_t EncodeBitElements(const EncodeJob& job, DataBuffer& out);
// Packs the bits least significant first and appends a byte after every eighth element and after
// the last one. Ten elements give two bytes, the second holding elements 8 and 9 in bits 0 and 1.
int32_t EncodeMultibitElements(const EncodeJob& job, DataBuffer& out);

// Integers and BCD (integer_codecs.cpp).
int32_t DecodeCharElement(const DecodeJob& job, uint32_t i, Element& out);
// Runs once per element through EncodeEach, which has already checked that every element is there.
int32_t EncodeCharElement(const EncodeJob& job, uint32_t i, DataBuffer& out);
int32_t DecodeByteElement(const DecodeJob& job, uint32_t i, Element& out);
int32_t EncodeByteElement(const EncodeJob& job, uint32_t i, DataBuffer& out);
int32_t DecodeInt8Element(const DecodeJob& job, uint32_t i, Element& out);
int32_t EncodeInt8Element(const EncodeJob& job, uint32_t i, DataBuffer& out);
int32_t DecodeInt16Element(const DecodeJob& job, uint32_t i, Element& out);
int32_t EncodeInt16Element(const EncodeJob& job, uint32_t i, DataBuffer& out);
int32_t DecodeWordElement(const DecodeJob& job, uint32_t i, Element& out);
int32_t EncodeWordElement(const EncodeJob& job, uint32_t i, DataBuffer& out);
int32_t DecodeInt32Element(const DecodeJob& job, uint32_t i, Element& out);
int32_t EncodeInt32Element(const EncodeJob& job, uint32_t i, DataBuffer& out);
int32_t DecodeDWordElement(const DecodeJob& job, uint32_t i, Element& out);
int32_t EncodeDWordElement(const EncodeJob& job, uint32_t i, DataBuffer& out);
// Takes the direction, so reading and writing may accept different Sizes.
int32_t CheckBcdSize(const ModbusRequest& request, Direction direction, ITypeErrorReporter& reports);
int32_t DecodeBcdElement(const DecodeJob& job, uint32_t i, Element& out);
int32_t EncodeBcdElement(const EncodeJob& job, uint32_t i, DataBuffer& out);

// Floating point (float_codecs.cpp).
int32_t DecodeFloatElement(const DecodeJob& job, uint32_t i, Element& out);
// NaN and the infinities are written as their bit patterns, while DecodeFloatElement refuses them
// when they are received.
int32_t EncodeFloatElement(const EncodeJob& job, uint32_t i, DataBuffer& out);
int32_t DecodeFloatGEElement(const DecodeJob& job, uint32_t i, Element& out);
// A value that EncodeFloatGE cannot represent is reported with its number rather than through
// RefuseElement.
int32_t EncodeFloatGEElement(const EncodeJob& job, uint32_t i, DataBuffer& out);
int32_t DecodeDoubleElement(const DecodeJob& job, uint32_t i, Element& out);
int32_t EncodeDoubleElement(const EncodeJob& job, uint32_t i, DataBuffer& out);

// Strings (string_codec.cpp).
int32_t CheckStringSize(const ModbusRequest& request, Direction direction, ITypeErrorReporter& reports);
// Strings take their element length from the operation's Size, so the Size is checked before any
// element is converted.
int32_t DecodeStringElement(const DecodeJob& job, uint32_t i, Element& out);
int32_t EncodeStringElement(const EncodeJob& job, uint32_t i, DataBuffer& out);

// Times (time_codecs.cpp).
int32_t DecodeGenTimeElement(const DecodeJob& job, uint32_t i, Element& out);
// GenTime's row calls this for the whole job, not element by element through EncodeEach.
int32_t EncodeGenTimeElements(const EncodeJob& job, DataBuffer& out);
int32_t DecodeSpTimeElement(const DecodeJob& job, uint32_t i, Element& out);
// Sp_time elements are 8 bytes in the layout of SpTimeToCalendar, the reserved first byte written
// as 0.
int32_t EncodeSpTimeElement(const EncodeJob& job, uint32_t i, DataBuffer& out);
int32_t DecodeUTC64dElement(const DecodeJob& job, uint32_t i, Element& out);
int32_t EncodeUTC64dElement(const EncodeJob& job, uint32_t i, DataBuffer& out);
int32_t DecodeUTC32Element(const DecodeJob& job, uint32_t i, Element& out);
int32_t EncodeUTC32Element(const EncodeJob& job, uint32_t i, DataBuffer& out);

} // namespace DriverDataTypes
