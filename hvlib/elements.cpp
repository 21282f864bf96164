// Element access rules of elements.h.
#include "elements.h"

#include <utility>

namespace hv {
namespace {

// The value and the index that hold the data of element i.
struct ElementPlace {
    Value* owner = nullptr;
    uint32_t index = 0;
};

bool Locate(Store& store, Value& value, uint16_t index, ElementPlace& out)
{
    const Payload& data = value.data;
    if (index >= data.Count())
        return false;
    if (!data.HoldsValues()) {
        out = ElementPlace{&value, index};
        return true;
    }
    if (data.InPlace(index)) {
        if (data.InPlaceKind(index) == HV_NULL)
            return false;
        out = ElementPlace{&value, index};
        return true;
    }
    Value* element = store.Find(data.children[index]);
    if (element == nullptr || !element->data.IsScalar())
        return false;
    out = ElementPlace{element, 0};
    return true;
}

// Converts x into element i of a typed array.
bool StoreInTypedArray(Value& value, uint16_t index, const ScalarRef& x)
{
    Payload& data = value.data;
    const uint8_t type = data.ElementType();
    if (type == HV_STR) {
        std::string text;
        if (!ToText(x, text))
            return false;
        data.strings[index] = std::move(text);
    } else if (IsCellType(type)) {
        Cell cell = ZeroCell();
        if (!ToCell(x, type, cell))
            return false;
        data.cells[index] = cell;
    } else {
        return false;
    }
    value.texts.clear();
    return true;
}

// Makes the payload of a new (null) value the scalar x, in the room its vectors kept.
void AssignScalar(Payload& data, const ScalarRef& x)
{
    data.type = x.type;
    if (x.type == HV_STR)
        data.strings.assign(1, x.text != nullptr ? *x.text : std::string());
    else if (x.type != HV_NULL)
        data.cells.assign(1, x.cell);
}

// Forgets what an array of values kept in place for element i.
void ClearInPlace(Payload& data, uint16_t index)
{
    if (index < data.kinds.size())
        data.kinds[index] = HV_NULL;
    if (index < data.strings.size())
        data.strings[index].clear();
}

// Puts a handle that already carries a reference for the array in place of element i.
void ReplaceHeldElement(Store& store, Value& value, uint16_t index, HVALUE element)
{
    const HVALUE old = std::exchange(value.data.children[index], element);
    if (value.data.type == kValueArray)
        ClearInPlace(value.data, index);
    value.texts.clear();
    store.Release(old);
}

// Element i of an array of values becomes the scalar x, kept in place. Nobody can tell it
// from a new value of its own, and it costs no handle; a value the array held there before
// is let go.
void SetInPlace(Store& store, Value& value, uint16_t index, const ScalarRef& x)
{
    Payload& data = value.data;
    const size_t count = data.children.size();
    if (data.kinds.size() != count)
        data.kinds.resize(count, HV_NULL);
    if (data.cells.size() != count)
        data.cells.resize(count, ZeroCell());
    if (x.type == HV_STR) {
        // Copied before the texts may move: x may point at one of them.
        std::string text = x.text != nullptr ? *x.text : std::string();
        if (data.strings.size() != count)
            data.strings.resize(count);
        data.strings[index] = std::move(text);
    } else if (index < data.strings.size()) {
        data.strings[index].clear();
    }
    const HVALUE held = std::exchange(data.children[index], HVALUE{0});
    data.kinds[index] = x.type;
    data.cells[index] = IsCellType(x.type) ? x.cell : ZeroCell();
    value.texts.clear();
    if (held != 0)
        store.Release(held);
}

} // namespace

bool ReadElement(Store& store, Value& value, uint16_t index, ScalarRef& out)
{
    ElementPlace place;
    if (!Locate(store, value, index, place))
        return false;
    out = ElementOf(place.owner->data, place.index);
    return true;
}

const char* ElementText(Store& store, Value& value, uint16_t index)
{
    ElementPlace place;
    if (!Locate(store, value, index, place))
        return nullptr;
    Value& owner = *place.owner;
    const ScalarRef element = ElementOf(owner.data, place.index);
    if (element.type == HV_STR)
        return element.text->c_str();
    // A text is made once and kept until the data changes, so a pointer handed out earlier
    // is neither moved nor rewritten by a later call.
    if (owner.texts.size() != owner.data.Count())
        owner.texts.resize(owner.data.Count());
    std::unique_ptr<std::string>& text = owner.texts[place.index];
    if (!text) {
        std::string made;
        if (!ToText(element, made))
            return nullptr;
        text = std::make_unique<std::string>(std::move(made));
    }
    return text->c_str();
}

bool WriteElement(Store& store, Value& value, uint16_t index, const ScalarRef& x)
{
    Payload& data = value.data;
    if (!data.IsArray() && !data.IsList()) {
        if (index != 0)
            return false;
        WriteScalar(store, value, x);
        return true;
    }
    if (index >= data.Count())
        return false;
    if (!data.HoldsValues())
        return StoreInTypedArray(value, index, x);
    if (data.type == kValueArray) {
        SetInPlace(store, value, index, x);
        return true;
    }
    std::unique_ptr<Value> element = store.NewValue();
    AssignScalar(element->data, x);
    const HVALUE handle = store.Add(std::move(element));
    if (handle == 0)
        return false;
    ReplaceHeldElement(store, value, index, handle);
    return true;
}

bool WriteElementValue(Store& store, Value& value, uint16_t index, HVALUE element)
{
    const Value* source = store.Find(element);
    if (source == nullptr)
        return false;
    Payload& data = value.data;
    if (!data.IsArray() && !data.IsList()) {
        if (index != 0 || (source->data.type != HV_NULL && !source->data.IsScalar()))
            return false;
        if (source != &value) {
            Payload copy;
            copy.type = source->data.type;
            copy.cells = source->data.cells;
            copy.strings = source->data.strings;
            store.ReleaseAll(value.Replace(std::move(copy)));
        }
        return true;
    }
    if (index >= data.Count())
        return false;
    if (!data.HoldsValues())
        return source->data.IsScalar() && StoreInTypedArray(value, index, ElementOf(source->data, 0));
    if (data.children[index] == element)
        return true;
    if (store.Reaches(element, &value) || !store.AddRef(element))
        return false;
    ReplaceHeldElement(store, value, index, element);
    return true;
}

HVALUE ElementValue(Store& store, Value& value, uint16_t index)
{
    const Payload& data = value.data;
    if (index >= data.Count())
        return 0;
    if (data.HoldsValues()) {
        HVALUE element = data.children[index];
        if (element == 0) {
            // An element kept in place gets a value of its own, which the array then holds.
            std::unique_ptr<Value> made = store.NewValue();
            AssignScalar(made->data, ElementOf(data, index));
            element = store.Add(std::move(made));
            if (element == 0)
                return 0;
            value.data.children[index] = element;
            ClearInPlace(value.data, index);
        }
        return store.AddRef(element) ? element : 0;
    }
    const ScalarRef x = ElementOf(data, index);
    std::unique_ptr<Value> element = store.NewValue();
    AssignScalar(element->data, x);
    return store.Add(std::move(element));
}

void WriteScalar(Store& store, Value& value, const ScalarRef& x)
{
    // The payload is built before the old one goes, since x may point into it.
    Payload next = ScalarPayload(x.type, x.cell, x.text);
    store.ReleaseAll(value.Replace(std::move(next)));
}

bool MakeArray(Store& store, Value& value, uint8_t type, uint16_t count)
{
    const uint8_t elementType = type & kTypeMask;
    if (elementType == HV_NULL || elementType > HV_LIST)
        return false;
    Payload next;
    if (elementType == HV_HVAL) {
        // Null elements, kept in place until they get values of their own.
        next.type = kValueArray;
        next.children.assign(count, HVALUE{0});
        next.kinds.assign(count, HV_NULL);
        next.cells.assign(count, ZeroCell());
    } else if (elementType == HV_LIST) {
        next.type = HV_LIST;
        next.children.reserve(count);
        for (uint16_t i = 0; i < count; ++i) {
            const HVALUE element = store.AddNull();
            if (element == 0) {
                store.ReleaseAll(std::move(next.children));
                return false;
            }
            next.children.push_back(element);
        }
    } else {
        next.type = elementType | HV_ARRAY;
        if (elementType == HV_STR)
            next.strings.resize(count);
        else
            next.cells.assign(count, ZeroCell());
    }
    store.ReleaseAll(value.Replace(std::move(next)));
    return true;
}

} // namespace hv
