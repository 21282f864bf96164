// Handles in and out of the table, release cascades, deep copies, reachability.
#include "store.h"

#include <unordered_set>
#include <utility>

namespace hv {

constinit detail::StoreHolder detail::theStore;

HVALUE Store::Add(std::unique_ptr<Value> value)
{
    // Once filed, the table owns the pointer, so the unique_ptr gives it up; when the table is
    // full (handle 0) it keeps ownership and destroys the value on return.
    const HVALUE handle = table_.Insert(value.get());
    if (handle != 0)
        value.release();
    return handle;
}

std::unique_ptr<Value> Store::NewValue()
{
    if (spare_.empty())
        return std::make_unique<Value>();
    // Hands out the most recently recycled value, which Recycle already reset to null with good
    // quality and no timestamp.
    std::unique_ptr<Value> value = std::move(spare_.back());
    spare_.pop_back();
    return value;
}

void Store::Recycle(Value* value)
{
    // Owned at once, so the early return below destroys the value instead of leaking it.
    std::unique_ptr<Value> owned(value);
    if (spare_.size() >= kMaxSpareValues)
        return;
    Payload& data = owned->data;
    data.type = HV_NULL;
    // Room over kMaxSpareRoom is freed by swapping with an empty vector, while a smaller vector is
    // only cleared and keeps its room for reuse.
    if (data.cells.capacity() > kMaxSpareRoom)
        std::vector<Cell>().swap(data.cells);
    data.cells.clear();
    if (data.strings.capacity() > kMaxSpareRoom)
        std::vector<std::string>().swap(data.strings);
    data.strings.clear();
    if (data.kinds.capacity() > kMaxSpareRoom)
        std::vector<uint8_t>().swap(data.kinds);
    data.kinds.clear();
    // children always loses its room, unlike the other vectors.
    std::vector<HVALUE>().swap(data.children);
    owned->quality = HV_QUALITY_GOOD;
    owned->timestamp = 0.0;
    owned->texts.clear();
    spare_.push_back(std::move(owned));
}

bool Store::Release(HVALUE handle)
{
    Value* freed = nullptr;
    if (!table_.Release(handle, &freed))
        return false;
    if (freed != nullptr) {
        // freed is set only when the last reference went. Its element handles are moved out before
        // Recycle resets the value and are released after it.
        std::vector<HVALUE> held = std::move(freed->data.children);
        Recycle(freed);
        ReleaseAll(std::move(held));
    }
    return true;
}

void Store::ReleaseAll(std::vector<HVALUE> handles)
{
    // A work stack instead of recursion, so a deep nesting costs heap, not stack. Only a value
    // whose last reference goes adds its children, and a handle with other references left is just
    // decremented.
    while (!handles.empty()) {
        const HVALUE handle = handles.back();
        handles.pop_back();
        Value* freed = nullptr;
        if (table_.Release(handle, &freed) && freed != nullptr) {
            handles.insert(handles.end(), freed->data.children.begin(), freed->data.children.end());
            Recycle(freed);
        }
    }
}

bool Store::Reaches(HVALUE handle, const Value* target) const
{
    std::vector<const Value*> pending;
    std::unordered_set<const Value*> seen;
    if (const Value* start = Find(handle))
        pending.push_back(start);
    while (!pending.empty()) {
        const Value* value = pending.back();
        pending.pop_back();
        // Target is tested before seen, so a value met again is never a miss. seen keeps a value
        // reached along two paths from being walked twice.
        if (value == target)
            return true;
        if (!seen.insert(value).second)
            continue;
        for (HVALUE child : value->data.children)
            if (const Value* held = Find(child))
                pending.push_back(held);
    }
    return false;
}

bool Store::CopyPayload(const Payload& source, Payload& out)
{
    // Reset first, so a failed copy leaves out empty.
    out = Payload();
    out.type = source.type;
    out.cells = source.cells;
    out.strings = source.strings;
    out.kinds = source.kinds;
    // Each job copies the element values of one source payload into the payload of a new
    // value, which is already filed so that a failure can release all of it at once.
    std::vector<std::pair<const Payload*, Payload*>> jobs{{&source, &out}};
    while (!jobs.empty()) {
        const auto [from, to] = jobs.back();
        jobs.pop_back();
        to->children.reserve(from->children.size());
        for (HVALUE child : from->children) {
            // An element kept in place was copied with the cells, strings and kinds.
            if (child == 0) {
                to->children.push_back(0);
                continue;
            }
            const Value* original = Find(child);
            std::unique_ptr<Value> copy = NewValue();
            if (original != nullptr) {
                copy->quality = original->quality;
                copy->timestamp = original->timestamp;
                copy->data.type = original->data.type;
                copy->data.cells = original->data.cells;
                copy->data.strings = original->data.strings;
                copy->data.kinds = original->data.kinds;
            }
            // Taken before the move: the Value stays at the same address once the table owns it,
            // so a later job can fill its children.
            Payload* copyData = &copy->data;
            const HVALUE handle = Add(std::move(copy));
            if (handle == 0) {
                // Releasing out.children is enough: every handle made so far hangs below it, so
                // the cascade reaches them all. The copy that failed was already destroyed by Add.
                ReleaseAll(std::move(out.children));
                out = Payload();
                return false;
            }
            to->children.push_back(handle);
            if (original != nullptr && !original->data.children.empty())
                jobs.emplace_back(&original->data, copyData);
        }
    }
    return true;
}

HVALUE Store::Clone(const Value& source)
{
    auto copy = std::make_unique<Value>();
    copy->quality = source.quality;
    copy->timestamp = source.timestamp;
    if (!CopyPayload(source.data, copy->data))
        return 0;
    // A copy of the handles, because copy is moved into Add. If Add fails, the Value is destroyed
    // without releasing what it holds, so those handles are released here.
    std::vector<HVALUE> held = copy->data.children;
    const HVALUE handle = Add(std::move(copy));
    if (handle == 0)
        ReleaseAll(std::move(held));
    return handle;
}

} // namespace hv
