// Json::Variant, Object and Array: access, and the object's order and unique names.
#include "NyxJson.h"

#include <algorithm>
#include <memory>

namespace Json {

namespace {

// Gives checked access to JSON values: reading a bad index or a kind the variant does not hold
// yields a shared empty value, while the pointer lookups report absence as null. An object keeps
// its members in insertion order and finds them by comparing names one after another, and both
// adding and removing go through that search.
template <typename T> const T& EmptyValue()
{
    // One instance per type, built on first use and kept until the program ends, so the references
    // handed out do not dangle.
    static const T empty;
    return empty;
}

const Variant& NullValue()
{
    return EmptyValue<Variant>();
}

// The member of that name in an object's members, or their end.
template <typename Members> auto FindMember(Members& members, NyxStringViewT<wchar_t> name)
{
    return std::find_if(members.begin(), members.end(),
                        [&](const auto& member) { return member.name->View() == name.View(); });
}

} // namespace

const Variant& Array::GetAt(int index) const
{
    return index >= 0 && index < GetSize() ? items[static_cast<size_t>(index)] : NullValue();
}

Variant* Array::MutableAt(int index)
{
    return index >= 0 && index < GetSize() ? &items[static_cast<size_t>(index)] : nullptr;
}

void Array::Add(Variant value)
{
    items.push_back(std::move(value));
}

const NyxStringT<wchar_t>& Object::GetValueName(int index) const
{
    return index >= 0 && index < GetSize() ? *members[static_cast<size_t>(index)].name
                                           : EmptyValue<NyxStringT<wchar_t>>();
}

const Variant& Object::GetValueAt(int index) const
{
    return index >= 0 && index < GetSize() ? members[static_cast<size_t>(index)].value : NullValue();
}

const Variant* Object::GetValue(NyxStringViewT<wchar_t> name) const
{
    auto found = FindMember(members, name);
    return found != members.end() ? &found->value : nullptr;
}

Variant* Object::GetValue(NyxStringViewT<wchar_t> name)
{
    return const_cast<Variant*>(static_cast<const Object*>(this)->GetValue(name));
}

void Object::AddValue(const NyxStringT<wchar_t>& name, Variant value)
{
    // Replacing in place keeps names unique and the member's position: adding "a" again to {a, b}
    // leaves a at index 0.
    if (Variant* present = GetValue(name)) {
        *present = std::move(value);
        return;
    }
    members.emplace_back(std::make_shared<const NyxStringT<wchar_t>>(name), std::move(value));
}

bool Object::RemoveValue(NyxStringViewT<wchar_t> name)
{
    auto found = FindMember(members, name);
    if (found == members.end())
        return false;
    // Names are unique, so one erase is enough; the members after it move down by one index.
    members.erase(found);
    return true;
}

const NyxStringT<wchar_t>& Variant::ShortText::Wide() const
{
    // The acquire pairs with the release in the exchange below: a thread that sees the pointer
    // also sees the finished string.
    if (NyxStringT<wchar_t>* made = wide.load(std::memory_order_acquire))
        return *made;
    auto fresh = std::make_unique<NyxStringT<wchar_t>>(NyxPlatform::Utf8ToWide(Utf8()));
    NyxStringT<wchar_t>* first = nullptr;
    // Several threads may convert at once, but only the first exchange from null succeeds and
    // hands its string over to `wide`. A loser's copy is freed by its unique_ptr, and `first` then
    // holds the winner's pointer.
    if (wide.compare_exchange_strong(first, fresh.get(), std::memory_order_acq_rel, std::memory_order_acquire))
        return *fresh.release();
    return *first; // another thread made it first
}

const NyxStringT<wchar_t>& Variant::AsString() const
{
    if (const auto* held = std::get_if<NyxStringT<wchar_t>>(&value))
        return *held;
    if (const auto* text = std::get_if<ShortText>(&value))
        return text->Wide();
    // A NarrowString also ends here as empty; its text comes from AsNarrowString.
    return EmptyValue<NyxStringT<wchar_t>>();
}

const Object& Variant::AsObject() const
{
    const auto* held = std::get_if<Object>(&value);
    return held ? *held : EmptyValue<Object>();
}

double Variant::AsNumber() const
{
    const auto* held = std::get_if<double>(&value);
    return held ? *held : 0.0;
}

bool Variant::AsBool() const
{
    const auto* held = std::get_if<bool>(&value);
    // False also stands for "not a bool", so a caller who must tell the two apart has to check the
    // kind.
    return held && *held;
}

const Array& Variant::AsArray() const
{
    const auto* held = std::get_if<Array>(&value);
    return held ? *held : EmptyValue<Array>();
}

const NyxStringT<char>& Variant::AsNarrowString() const
{
    const auto* held = std::get_if<NyxStringT<char>>(&value);
    return held ? *held : EmptyValue<NyxStringT<char>>();
}

} // namespace Json
