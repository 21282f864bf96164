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

// Puts a handle that already carries a reference for the array in place of element i.
void ReplaceHeldElement(Store& store, Value& value, uint16_t index, HVALUE element)
{
    const HVALUE old = std::exchange(value.data.children[index], element);
    value.texts.clear();
    store.Release(old);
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
    if (owner.data.ElementType() == HV_STR)
        return owner.data.strings[place.index].c_str();
    // A text is made once and kept until the data changes, so a pointer handed out earlier
    // is neither moved nor rewritten by a later call.
    if (owner.texts.size() != owner.data.Count())
        owner.texts.resize(owner.data.Count());
    std::unique_ptr<std::string>& text = owner.texts[place.index];
    if (!text) {
        std::string made;
        if (!ToText(ElementOf(owner.data, place.index), made))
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
        const HVALUE element = data.children[index];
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
    if (elementType == HV_LIST || elementType == HV_HVAL) {
        next.type = elementType == HV_LIST ? uint8_t(HV_LIST) : kValueArray;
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
