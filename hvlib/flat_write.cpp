// Measuring and writing flat images.
#include "convert.h"
#include "flat.h"
#include "flat_format.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace hv {
namespace {

using namespace flat;

// The size of the node of an element that an array of values keeps in place.
uint64_t InPlaceNodeSize(const Payload& data, uint32_t i)
{
    // An element kept in place is written as a scalar node: a string takes header plus a 4-byte
    // length plus its bytes, a number or time takes header plus cell width, and null takes the
    // header alone. An I16 element gives 10 + 2 = 12 bytes.
    const ScalarRef x = ElementOf(data, i);
    if (x.type == HV_STR)
        return kNodeHeaderSize + kTextLengthSize + x.text->size();
    return kNodeHeaderSize + (x.type == HV_NULL ? 0 : CellSize(x.type));
}

// size is the node's bytes, nested nodes included. height lets a cached result be checked against
// the depth where the value is met again.
struct Measure {
    uint64_t size = 0;
    uint32_t height = 0; // levels of nesting below the value
};

// Sizes are remembered per value, so a value held in many places (or a structure that
// shares one value at every level) is measured once.
class Measurer {
public:
    explicit Measurer(Store& store) : store_(store) {}

    // depth counts the levels above this value. A value of height 60 first met at depth 2 passes;
    // met again at depth 5 it gives 65 > 64 and the whole measure fails.
    bool Run(const Value& value, uint32_t depth, Measure& out)
    {
        if (depth > kMaxFlatDepth)
            return false;
        if (auto known = known_.find(&value); known != known_.end()) {
            out = known->second;
            return depth + out.height <= kMaxFlatDepth;
        }
        const Payload& data = value.data;
        Measure measure;
        // Every node starts with its 10-byte header, and arrays and lists add a 2-byte count.
        measure.size = kNodeHeaderSize;
        if (data.IsArray() || data.IsList())
            measure.size += kCountSize;
        const uint8_t elementType = data.ElementType();
        if (data.HoldsValues()) {
            for (uint32_t i = 0; i < data.children.size(); ++i) {
                const HVALUE child = data.children[i];
                if (child == 0) {
                    // An element kept in place is a scalar or null node.
                    measure.size += InPlaceNodeSize(data, i);
                    // An element kept in place sits one level below this value and has nothing
                    // below it.
                    measure.height = std::max(measure.height, 1u);
                    continue;
                }
                const Value* element = store_.Find(child);
                Measure inner;
                // A handle the store cannot find makes the whole measure fail, so the Writer can
                // use Find's result without a test.
                if (element == nullptr || !Run(*element, depth + 1, inner))
                    return false;
                measure.size += inner.size;
                measure.height = std::max(measure.height, inner.height + 1);
                // Each child adds at most UINT32_MAX, so stopping as soon as the sum passes that
                // bound keeps the uint64_t sum from overflowing.
                if (measure.size > UINT32_MAX)
                    return false;
            }
        } else if (elementType == HV_STR) {
            for (const std::string& text : data.strings)
                measure.size += kTextLengthSize + text.size();
        } else {
            // Three R64 cells in an array give 10 + 2 + 3 * 8 = 36 bytes.
            measure.size += static_cast<uint64_t>(CellSize(elementType)) * data.cells.size();
        }
        if (measure.size > UINT32_MAX)
            return false;
        // Entries are keyed by address and last only as long as this Measurer, which FlatSize
        // builds for a single call.
        known_.emplace(&value, measure);
        out = measure;
        return true;
    }

private:
    Store& store_;
    std::unordered_map<const Value*, Measure> known_;
};

// Writes at out_ with no bound of its own, so WriteFlat has to check first that the buffer holds
// FlatSize bytes.
class Writer {
public:
    Writer(Store& store, uint8_t* out) : store_(store), out_(out) {}

    void Bytes(const void* bytes, size_t count)
    {
        std::memcpy(out_, bytes, count);
        out_ += count;
    }
    // Lowest byte first, the reverse of Reader::Number: 0x1234 with width 2 gives 0x34 0x12.
    void Number(uint64_t x, unsigned width)
    {
        for (unsigned k = 0; k < width; ++k)
            *out_++ = static_cast<uint8_t>(x >> (8 * k));
    }

    void Cell(uint8_t elementType, const hv::Cell& cell)
    {
        switch (elementType) {
        case HV_R32: {
            uint32_t bits;
            std::memcpy(&bits, &cell.f, sizeof bits);
            Number(bits, 4);
            break;
        }
        case HV_R64: {
            uint64_t bits;
            std::memcpy(&bits, &cell.d, sizeof bits);
            Number(bits, 8);
            break;
        }
        case HV_TIME:
            Number(cell.t.seconds, 4);
            Number(cell.t.milliseconds, 4);
            break;
        case HV_I8:
        case HV_I16:
        case HV_I32: // two's complement in their width
            // -2 as an I16 becomes all ones as uint64_t, and its low two bytes FE FF are written;
            // the reader sign-extends them back to -2.
            Number(static_cast<uint64_t>(cell.i), CellSize(elementType));
            break;
        default:
            Number(cell.u, CellSize(elementType));
            break;
        }
    }

    void Node(const Value& value)
    {
        const Payload& data = value.data;
        uint64_t timestampBits;
        std::memcpy(&timestampBits, &value.timestamp, sizeof timestampBits);
        Number(data.type, 1);
        Number(value.quality, 1);
        Number(timestampBits, 8);
        if (data.IsArray() || data.IsList())
            Number(data.Count(), kCountSize);
        if (data.HoldsValues()) {
            for (uint32_t i = 0; i < data.children.size(); ++i) {
                if (data.children[i] != 0) {
                    // A nested value is written in full at each place that holds it, so a shared
                    // value is measured once but written once per place.
                    Node(*store_.Find(data.children[i]));
                    continue;
                }
                const ScalarRef x = ElementOf(data, i);
                // The element is wrapped in a temporary Value with Value's default quality and
                // timestamp, so it goes out as a scalar node whose size matches InPlaceNodeSize.
                Value element;
                element.data = ScalarPayload(x.type, x.cell, x.text);
                Node(element);
            }
        } else if (data.ElementType() == HV_STR) {
            for (const std::string& text : data.strings) {
                Number(text.size(), kTextLengthSize);
                Bytes(text.data(), text.size());
            }
        } else {
            for (const hv::Cell& cell : data.cells)
                Cell(data.ElementType(), cell);
        }
    }

private:
    Store& store_;
    uint8_t* out_;
};

} // namespace

// The 4-byte header is added to the top node's size. Every real image is at least 14 bytes, so 0
// can only mean that there is no image.
uint32_t FlatSize(Store& store, const Value& value)
{
    Measure measure;
    if (!Measurer(store).Run(value, 0, measure) || measure.size + kHeaderSize > UINT32_MAX)
        return 0;
    return static_cast<uint32_t>(measure.size + kHeaderSize);
}

bool WriteFlat(Store& store, const Value& value, uint8_t* buf, uint32_t size)
{
    const uint32_t needed = FlatSize(store, value);
    if (needed == 0 || buf == nullptr || size < needed)
        return false;
    // The measure has checked every handle and the nesting depth, so the writer recurses at
    // most kMaxFlatDepth levels and writes exactly `needed` bytes.
    Writer writer(store, buf);
    // The magic and the version byte come first, as Reader::Header expects.
    writer.Bytes(kMagic, sizeof kMagic);
    writer.Number(kVersion, 1);
    writer.Node(value);
    return true;
}

} // namespace hv
