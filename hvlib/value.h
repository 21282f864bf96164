// The value model: what one handle holds.
//
// A value is null, a scalar (one element), a typed array, an array of values (0x8A) or a
// list (12). Its data is a Payload: numbers and times in cells, texts in strings, element
// values and list items as handles in children (one reference each), or kept in place (see
// Payload::kinds). Quality, timestamp and
// the texts made by the string getters belong to the value around the payload.
#pragma once

#include "hv.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hv {

constexpr uint8_t kTypeMask = 0x7F;
constexpr uint8_t kValueArray = HV_HVAL | HV_ARRAY;
constexpr uint32_t kMaxCount = UINT16_MAX;

// One number or time. Signed integer types use i, unsigned ones u, R32 f (so that every bit
// pattern of a float survives), R64 d, TIME t.
union Cell {
    int64_t i;
    uint64_t u;
    float f;
    double d;
    HVTIME t;
};

inline Cell ZeroCell()
{
    Cell cell;
    cell.u = 0;
    return cell;
}

inline bool IsNumericType(uint8_t elementType) { return elementType >= HV_I8 && elementType <= HV_R64; }
inline bool IsCellType(uint8_t elementType) { return IsNumericType(elementType) || elementType == HV_TIME; }

// A scalar's data is its one cell (numbers, times) or its one string; its other vectors stay
// empty.
struct Payload {
    uint8_t type = HV_NULL; // full type code
    std::vector<Cell> cells;
    std::vector<std::string> strings;
    std::vector<HVALUE> children;
    // An array of values keeps an element that has no value of its own in place: 0 in
    // children, its type in kinds (HV_NULL for null), its number or time in cells and its
    // text in strings. An element gets a value of its own when a value is stored there or a
    // handle to it is asked for. kinds, cells and strings may be shorter than children; the
    // elements they leave out are null.
    std::vector<uint8_t> kinds;

    uint8_t ElementType() const { return type & kTypeMask; }
    bool InPlace(uint32_t i) const { return type == kValueArray && i < children.size() && children[i] == 0; }
    uint8_t InPlaceKind(uint32_t i) const { return i < kinds.size() ? kinds[i] : uint8_t(HV_NULL); }
    bool IsArray() const { return (type & HV_ARRAY) != 0; }
    bool IsList() const { return type == HV_LIST; }
    bool IsScalar() const { return type != HV_NULL && !IsArray() && !IsList(); }
    // Arrays of values and lists keep their elements as values of their own.
    bool HoldsValues() const { return type == kValueArray || type == HV_LIST; }
    uint32_t Count() const
    {
        if (type == HV_NULL)
            return 0;
        if (HoldsValues())
            return static_cast<uint32_t>(children.size());
        if (ElementType() == HV_STR)
            return static_cast<uint32_t>(strings.size());
        return static_cast<uint32_t>(cells.size());
    }
};

struct Value {
    Payload data;
    uint8_t quality = HV_QUALITY_GOOD;
    double timestamp = 0.0;
    // Texts that the string getters made for number and time elements, by element index.
    // Made once and kept until the data changes, so that a returned pointer stays valid.
    std::vector<std::unique_ptr<std::string>> texts;

    // Puts new data in place and hands back the element handles of the old data, which the
    // caller releases (after it no longer needs anything the old data kept alive).
    std::vector<HVALUE> Replace(Payload&& next)
    {
        std::vector<HVALUE> old = std::move(data.children);
        data = std::move(next);
        texts.clear();
        return old;
    }
};

// The data of a scalar of the given type.
inline Payload ScalarPayload(uint8_t type, const Cell& cell, const std::string* text)
{
    Payload payload;
    payload.type = type;
    if (type == HV_STR)
        payload.strings.emplace_back(text != nullptr ? *text : std::string());
    else if (type != HV_NULL)
        payload.cells.push_back(cell);
    return payload;
}

} // namespace hv
