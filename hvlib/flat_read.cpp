// Reading flat images. Every read is checked against the bytes left, every count is checked
// against what those bytes can hold before anything is allocated, and nesting is bounded,
// so no image can make the reader overrun its input, exhaust memory or the stack.
#include "calendar.h"
#include "flat.h"
#include "flat_format.h"

#include <cstring>
#include <memory>

namespace hv {
namespace {

using namespace flat;

// Reads one image front to back: at_ is the cursor and end_ bounds every read. Header must run
// before Node, and ReadFlat checks AtEnd after the top node so that trailing bytes are refused.
class Reader {
public:
    Reader(Store& store, const uint8_t* bytes, uint32_t size) : store_(store), at_(bytes), end_(bytes + size) {}

    bool AtEnd() const { return at_ == end_; }
    size_t Left() const { return static_cast<size_t>(end_ - at_); }

    // Assembles width bytes lowest first; bytes 0x34 0x12 with width 2 give 0x1234. On short input
    // it returns false and at_ does not move.
    bool Number(unsigned width, uint64_t& out)
    {
        if (Left() < width)
            return false;
        out = 0;
        for (unsigned k = 0; k < width; ++k)
            out |= static_cast<uint64_t>(at_[k]) << (8 * k);
        at_ += width;
        return true;
    }

    // The three magic bytes must match, then one version byte that must equal kVersion; any other
    // version is refused.
    bool Header()
    {
        uint64_t version;
        if (Left() < sizeof kMagic || std::memcmp(at_, kMagic, sizeof kMagic) != 0)
            return false;
        at_ += sizeof kMagic;
        return Number(1, version) && version == kVersion;
    }

    // Reads one node into value; on failure releases whatever element values it filed.
    bool Node(Value& value, uint32_t depth)
    {
        // Moving the handles out leaves the value without any, and each one that was filed loses
        // the single reference its Add gave it.
        if (!NodeData(value, depth)) {
            store_.ReleaseAll(std::move(value.data.children));
            return false;
        }
        return true;
    }

private:
    bool NodeData(Value& value, uint32_t depth)
    {
        uint64_t type, quality, timestampBits;
        // The top value is read at depth 0, so a node at depth kMaxFlatDepth + 1 (65) is refused
        // before any of its bytes are read. The type is checked only after all three header fields
        // are read.
        if (depth > kMaxFlatDepth || !Number(1, type) || !Number(1, quality) || !Number(8, timestampBits) ||
            !IsValidType(static_cast<uint8_t>(type)))
            return false;
        Payload& data = value.data;
        data.type = static_cast<uint8_t>(type);
        value.quality = static_cast<uint8_t>(quality);
        // The timestamp is copied as raw bits, so every double, NaN payloads included, comes back
        // with the same 8 bytes.
        std::memcpy(&value.timestamp, &timestampBits, sizeof value.timestamp);
        if (data.type == HV_NULL)
            return true;
        // A scalar has no count field and is read as one element.
        uint64_t count = 1;
        if ((data.IsArray() || data.IsList()) && !Number(kCountSize, count))
            return false;
        const uint8_t elementType = data.ElementType();
        if (data.HoldsValues())
            return Children(data, count, depth);
        if (elementType == HV_STR)
            return Texts(data, count);
        return Cells(data, elementType, count);
    }

    bool Children(Payload& data, uint64_t count, uint32_t depth)
    {
        // Each nested node takes at least kNodeHeaderSize (10) bytes. With 25 bytes left at most 2
        // children can fit, so a larger count is refused before reserve can allocate for it.
        if (count > Left() / kNodeHeaderSize)
            return false;
        data.children.reserve(count);
        for (uint64_t k = 0; k < count; ++k) {
            auto element = std::make_unique<Value>();
            if (!Node(*element, depth + 1))
                return false;
            // The element's handles are copied before Add takes the element, so that its nested
            // values can still be released if Add returns 0.
            std::vector<HVALUE> held = element->data.children;
            const HVALUE handle = store_.Add(std::move(element));
            if (handle == 0) {
                store_.ReleaseAll(std::move(held));
                return false;
            }
            // Only handles that Add filed go into children, which is what the release in Node
            // relies on.
            data.children.push_back(handle);
        }
        return true;
    }

    bool Texts(Payload& data, uint64_t count)
    {
        // Every text needs at least its 4-byte length, so a count above Left()/4 cannot be
        // satisfied.
        if (count > Left() / kTextLengthSize)
            return false;
        data.strings.reserve(count);
        for (uint64_t k = 0; k < count; ++k) {
            uint64_t length;
            // The length is checked against the bytes left before memchr, so the scan stays inside
            // the input.
            if (!Number(kTextLengthSize, length) || length > Left())
                return false;
            // A text of the value model ends at its first NUL, so an image with one inside
            // a text could not be written back as it is.
            if (std::memchr(at_, 0, length) != nullptr)
                return false;
            // The string owns a copy of the bytes, so the value does not depend on buf after
            // ReadFlat returns.
            data.strings.emplace_back(reinterpret_cast<const char*>(at_), length);
            at_ += length;
        }
        return true;
    }

    bool Cells(Payload& data, uint8_t elementType, uint64_t count)
    {
        // A type with no cell width is refused. A TIME cell is 8 bytes (seconds 4, milliseconds
        // 4), so the same Left()/width bound covers it.
        const uint32_t width = CellSize(elementType);
        if (width == 0 || count > Left() / width)
            return false;
        data.cells.reserve(count);
        for (uint64_t k = 0; k < count; ++k) {
            Cell cell = ZeroCell();
            uint64_t bits = 0;
            if (elementType == HV_TIME) {
                uint64_t milliseconds;
                // Milliseconds of kMillisecondsPerSecond or more are refused, so that only what
                // writing produces is accepted.
                if (!Number(4, bits) || !Number(4, milliseconds) || milliseconds >= kMillisecondsPerSecond)
                    return false;
                cell.t = HVTIME{static_cast<uint32_t>(bits), static_cast<uint32_t>(milliseconds)};
            } else {
                if (!Number(width, bits))
                    return false;
                SetCell(elementType, width, bits, cell);
            }
            data.cells.push_back(cell);
        }
        return true;
    }

    // Puts the raw bits into the cell member that matches the type: floats by bit copy, signed
    // types sign-extended into i, and every other type zero-extended into u.
    static void SetCell(uint8_t elementType, uint32_t width, uint64_t bits, Cell& cell)
    {
        switch (elementType) {
        case HV_R32: {
            const uint32_t narrow = static_cast<uint32_t>(bits);
            std::memcpy(&cell.f, &narrow, sizeof cell.f);
            break;
        }
        case HV_R64:
            std::memcpy(&cell.d, &bits, sizeof cell.d);
            break;
        case HV_I8:
        case HV_I16:
        case HV_I32: {
            // Sign-extend from the element's width.
            const unsigned shift = 64 - 8 * width;
            // For I16 bits 0xFFFE: width 2 gives shift 48, 0xFFFE << 48 is negative as int64, and
            // shifting back by 48 gives -2.
            cell.i = static_cast<int64_t>(bits << shift) >> shift;
            break;
        }
        default:
            cell.u = bits;
            break;
        }
    }

    Store& store_;
    const uint8_t* at_;
    const uint8_t* end_;
};

} // namespace

// A null buf gives 0. Otherwise the header comes first, then the top node at depth 0, and the
// input must then be used up exactly.
HVALUE ReadFlat(Store& store, const uint8_t* buf, uint32_t size)
{
    if (buf == nullptr)
        return 0;
    Reader reader(store, buf, size);
    auto value = std::make_unique<Value>();
    if (!reader.Header() || !reader.Node(*value, 0))
        return 0;
    // The child handles are copied before the value moves into Add, because trailing bytes or a
    // failed Add must still release them.
    std::vector<HVALUE> held = value->data.children;
    if (!reader.AtEnd()) {
        store.ReleaseAll(std::move(held));
        return 0;
    }
    const HVALUE handle = store.Add(std::move(value));
    if (handle == 0)
        store.ReleaseAll(std::move(held));
    return handle;
}

} // namespace hv
