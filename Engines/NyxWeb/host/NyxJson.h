#pragma once
// Json: the host's JSON value (Variant), its object and array types, the parser and the writer.
//
// Choices made here:
// - Numbers are doubles; integers of any size are accepted and rounded to the nearest double.
// - Object keeps its members in insertion order. Names are unique: AddValue with a name already
//   present replaces that member's value in its place, and a parsed object whose text repeats a
//   name keeps the first position with the last value.
// - Accessors of the wrong kind give an empty value (empty text, 0, false, empty object or array)
//   rather than failing; Mutable* give null instead.
// - Parse accepts exactly RFC 8259 JSON text (no comments, no trailing commas, no NaN), wide or
//   UTF-8; strings always come back wide. On failure `value` is left as it was and `error` names
//   the problem with its line, column and offset. Nesting deeper than MaxNestingDepth is refused.
// - A parsed string of up to 23 bytes of UTF-8 is kept in its value as UTF-8; its wide text is made
//   on the first AsString (from any number of threads at once) and lives as long as the value.
// - ValueToString's flag is escapeNonAscii: true writes every character beyond ASCII as \u
//   escapes (pairs beyond the BMP), false writes them as they are. Output is compact and always
//   valid JSON: NaN and infinities become null, invalid code points \uFFFD, and narrow strings are
//   read as UTF-8.
#include "NyxString.h"

#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

namespace Json {

class Variant;

// The inline members of Array and Object are defined after Variant, which they hold.
class Array {
  public:
    using const_iterator = std::vector<Variant>::const_iterator;

    Array() = default;
    int GetSize() const;
    bool IsEmpty() const;
    // The item at index; a null value when index is out of range.
    const Variant& GetAt(int index) const;
    Variant* MutableAt(int index);
    void Add(Variant value);
    void Reserve(size_t count);

    const_iterator begin() const;
    const_iterator end() const;

    friend bool operator==(const Array& a, const Array& b);

  private:
    friend class ContainerBuilder;
    std::vector<Variant> items;
};

// Object's special members are defined after its Member type, which holds a Variant.
class Object {
  public:
    Object();
    Object(const Object& other);
    Object(Object&& other) noexcept;
    Object& operator=(const Object& other);
    Object& operator=(Object&& other) noexcept;
    ~Object();
    int GetSize() const;
    bool IsEmpty() const;
    // The name at index; empty when index is out of range.
    const NyxStringT<wchar_t>& GetValueName(int index) const;
    // The value at index; a null value when index is out of range.
    const Variant& GetValueAt(int index) const;
    // The value of the member of that name (exact comparison), null when there is none.
    const Variant* GetValue(NyxStringViewT<wchar_t> name) const;
    Variant* GetValue(NyxStringViewT<wchar_t> name);
    void AddValue(const NyxStringT<wchar_t>& name, Variant value);
    bool RemoveValue(NyxStringViewT<wchar_t> name);

    friend bool operator==(const Object& a, const Object& b);

  private:
    friend class ContainerBuilder;
    // A member's name, shared by the objects that carry it (the parser gives every object of a
    // document the same name once).
    using SharedName = std::shared_ptr<const NyxStringT<wchar_t>>;
    // One member: its name and its value (defined after Variant, which it holds).
    struct Member;

    // In insertion order.
    std::vector<Member> members;
};

enum class Kind { Null, String, Object, Number, Bool, Array, NarrowString };

class Variant {
  private:
    // A parsed string short enough to be held as UTF-8 in the value itself, so that parsing it needs
    // no memory of its own. Its wide text is made on the first AsString and kept (threads that read
    // it at once agree on one text).
    class ShortText {
      public:
        static constexpr size_t Capacity = 23;

        // `utf8` is well formed and at most Capacity bytes.
        explicit ShortText(std::string_view utf8) : length(static_cast<uint8_t>(utf8.size()))
        {
            std::memcpy(bytes, utf8.data(), utf8.size());
        }
        ShortText(const ShortText& other) : length(other.length)
        {
            std::memcpy(bytes, other.bytes, Capacity);
        }
        // A value being moved has no other reader, so its wide text changes hands without a fence.
        ShortText(ShortText&& other) noexcept
            : wide(other.wide.load(std::memory_order_relaxed)), length(other.length)
        {
            other.wide.store(nullptr, std::memory_order_relaxed);
            std::memcpy(bytes, other.bytes, Capacity);
        }
        ShortText& operator=(const ShortText& other)
        {
            if (this != &other)
                Take(other, nullptr);
            return *this;
        }
        ShortText& operator=(ShortText&& other) noexcept
        {
            if (this != &other)
                Take(other, other.wide.exchange(nullptr));
            return *this;
        }
        ~ShortText() { delete wide.load(std::memory_order_acquire); }

        std::string_view Utf8() const { return {bytes, length}; }
        const NyxStringT<wchar_t>& Wide() const;

        friend bool operator==(const ShortText& a, const ShortText& b) { return a.Utf8() == b.Utf8(); }

      private:
        void Take(const ShortText& other, NyxStringT<wchar_t>* otherWide)
        {
            delete wide.exchange(otherWide, std::memory_order_acq_rel);
            length = other.length;
            std::memcpy(bytes, other.bytes, Capacity);
        }

        mutable std::atomic<NyxStringT<wchar_t>*> wide{nullptr};
        uint8_t length;
        // Past `length`, zeros: copies take the whole room, which is cheaper than its used part.
        char bytes[Capacity] = {};
    };

    // The parser makes short texts.
    friend class ParsedText;

  public:
    Variant() = default;
    Variant(std::nullptr_t) {}
    Variant(const wchar_t* text) : value(NyxStringT<wchar_t>(text)) {}
    Variant(NyxStringT<wchar_t> text) : value(std::move(text)) {}
    Variant(Object object) : value(std::move(object)) {}
    Variant(double number) : value(number) {}
    Variant(bool flag) : value(flag) {}
    Variant(Array array) : value(std::move(array)) {}
    Variant(const char* text) : value(NyxStringT<char>(text)) {}
    Variant(NyxStringT<char> text) : value(std::move(text)) {}
    // Integers are numbers (characters are not taken for them).
    template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char> && !std::same_as<I, wchar_t>) Variant(I number)
        : value(static_cast<double>(number))
    {
    }
    // A string held in the value (made by the parser only: its type is private).
    Variant(ShortText&& text) : value(std::move(text)) {}

    Kind GetKind() const
    {
        return value.index() == ShortTextIndex ? Kind::String : static_cast<Kind>(value.index());
    }
    bool IsNull() const { return GetKind() == Kind::Null; }
    bool IsString() const { return GetKind() == Kind::String; }
    bool IsObject() const { return GetKind() == Kind::Object; }
    bool IsNumber() const { return GetKind() == Kind::Number; }
    bool IsBool() const { return GetKind() == Kind::Bool; }
    bool IsArray() const { return GetKind() == Kind::Array; }
    bool IsNarrowString() const { return GetKind() == Kind::NarrowString; }

    const NyxStringT<wchar_t>& AsString() const;
    const Object& AsObject() const;
    double AsNumber() const;
    bool AsBool() const;
    const Array& AsArray() const;
    const NyxStringT<char>& AsNarrowString() const;

    Object* MutableObject() { return std::get_if<Object>(&value); }
    Array* MutableArray() { return std::get_if<Array>(&value); }

    // Strings are equal by their text, however each is held.
    friend bool operator==(const Variant& a, const Variant& b)
    {
        if (a.value.index() != b.value.index() && a.IsString() && b.IsString())
            return a.AsString() == b.AsString();
        return a.value == b.value;
    }

  private:
    // The order of the alternatives is the order of Kind; a short text is a String.
    std::variant<std::monostate, NyxStringT<wchar_t>, Object, double, bool, Array, NyxStringT<char>, ShortText> value;
    static constexpr size_t ShortTextIndex = 7;
};

struct Object::Member {
    // The member of that name whose value is made, in place, from `made`.
    template <typename Made>
    Member(SharedName memberName, Made&& made) : name(std::move(memberName)), value(std::forward<Made>(made))
    {
    }
    SharedName name;
    Variant value;
};

inline Object::Object() = default;
inline Object::Object(const Object&) = default;
inline Object::Object(Object&&) noexcept = default;
inline Object& Object::operator=(const Object&) = default;
inline Object& Object::operator=(Object&&) noexcept = default;
inline Object::~Object() = default;

inline int Array::GetSize() const
{
    return static_cast<int>(items.size());
}
inline bool Array::IsEmpty() const
{
    return items.empty();
}
inline void Array::Reserve(size_t count)
{
    items.reserve(count);
}
inline Array::const_iterator Array::begin() const
{
    return items.begin();
}
inline Array::const_iterator Array::end() const
{
    return items.end();
}
inline int Object::GetSize() const
{
    return static_cast<int>(members.size());
}
inline bool Object::IsEmpty() const
{
    return members.empty();
}

inline bool operator==(const Array& a, const Array& b)
{
    return a.items == b.items;
}
inline bool operator==(const Object& a, const Object& b)
{
    auto same = [](const Object::Member& x, const Object::Member& y) {
        return (x.name == y.name || *x.name == *y.name) && x.value == y.value;
    };
    return a.members.size() == b.members.size() &&
           std::equal(a.members.begin(), a.members.end(), b.members.begin(), same);
}

constexpr int MaxNestingDepth = 512;

bool Parse(NyxStringViewT<wchar_t> text, Variant& value, NyxStringT<wchar_t>& error);
bool Parse(NyxStringViewT<char> utf8, Variant& value, NyxStringT<wchar_t>& error);

NyxStringT<wchar_t> ValueToString(const Variant& value, bool escapeNonAscii);

} // namespace Json
