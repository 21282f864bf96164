// C API: lists. The position a caller holds is the number of items already handed out, so
// appending during a walk is harmless and a walk ends at the items present at that moment.
#include <algorithm>
#include <vector>

#include "api_guard.h"

using hv::Store;
using hv::Value;
using hv::WithValue;

namespace {

HVALUE ItemAt(const Value& list, uintptr_t* pos)
{
    if (!list.data.IsList() || *pos >= list.data.children.size())
        return 0;
    return list.data.children[(*pos)++];
}

} // namespace

extern "C" {

int hvListAppend(HVALUE list, HVALUE item)
{
    return WithValue<int>(list, 0, [&](Store& store, Value& value) {
        // A list may not hold itself, directly or through what the item holds.
        if (!value.data.IsList() || value.data.children.size() >= hv::kMaxCount || store.Find(item) == nullptr ||
            store.Reaches(item, &value))
            return 0;
        // Room is made before the reference is taken, so a failed allocation changes nothing;
        // growing geometrically keeps a long run of appends linear.
        std::vector<HVALUE>& children = value.data.children;
        if (children.size() == children.capacity())
            children.reserve(std::max<size_t>(8, children.size() * 2));
        if (!store.AddRef(item))
            return 0;
        value.data.children.push_back(item);
        return 1;
    });
}

uint16_t hvListCount(HVALUE list)
{
    return WithValue<uint16_t>(list, 0, [](Store&, Value& value) {
        return value.data.IsList() ? static_cast<uint16_t>(value.data.children.size()) : uint16_t(0);
    });
}

HVALUE hvListFirst(HVALUE list, uintptr_t* pos)
{
    if (pos == nullptr)
        return 0;
    return WithValue<HVALUE>(list, 0, [&](Store&, Value& value) {
        *pos = 0;
        return ItemAt(value, pos);
    });
}

HVALUE hvListNext(HVALUE list, uintptr_t* pos)
{
    if (pos == nullptr)
        return 0;
    return WithValue<HVALUE>(list, 0, [&](Store&, Value& value) { return ItemAt(value, pos); });
}

} // extern "C"
