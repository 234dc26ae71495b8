#pragma once
// The member names of one parsed document: each text is made once and shared by every object that
// uses it, so equal names are the same pointer.
#include "NyxString.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace Json {

class NameTable {
  public:
    using Name = std::shared_ptr<const NyxStringT<wchar_t>>;

    // The shared name of the text `units` (char units are ASCII), made on its first use. `position`
    // is the member's place in its object: records of one kind repeat their names in order, so the
    // name last seen at that place is tried first. `object` numbers the object being read (from 1):
    // `repeated` is set when the name was last interned for that same object.
    template <typename Unit>
    const Name& Intern(const Unit* units, size_t length, size_t position, uint64_t object, bool& repeated)
    {
        Slot& slot = slots[SlotOf(units, length, position)];
        repeated |= slot.object == object;
        slot.object = object;
        return slot.name;
    }

  private:
    struct Slot {
        size_t hash = 0;
        Name name;
        // The object the name was last interned for.
        uint64_t object = 0;
    };

    template <typename Unit> size_t SlotOf(const Unit* units, size_t length, size_t position)
    {
        if (position >= MaxPredicted)
            return Find(units, length);
        if (position >= predicted.size())
            predicted.resize(position + 1, None);
        size_t slot = predicted[position];
        if (slot == None || !Same(slots[slot].name, units, length)) {
            slot = Find(units, length);
            predicted[position] = slot;
        }
        return slot;
    }

    // Places in an object whose last name is remembered.
    static constexpr size_t MaxPredicted = 64;
    static constexpr size_t None = SIZE_MAX;

    template <typename Unit> static bool Same(const Name& name, const Unit* units, size_t length)
    {
        std::wstring_view text = name->View();
        return text.size() == length && std::equal(text.begin(), text.end(), units, [](wchar_t a, Unit b) {
                   return static_cast<std::make_unsigned_t<wchar_t>>(a) ==
                          static_cast<std::make_unsigned_t<Unit>>(b);
               });
    }

    // FNV-1a over the units: names are short.
    template <typename Unit> static size_t Hash(const Unit* units, size_t length)
    {
        uint64_t h = 14695981039346656037ull;
        for (size_t i = 0; i < length; ++i)
            h = (h ^ static_cast<std::make_unsigned_t<Unit>>(units[i])) * 1099511628211ull;
        return static_cast<size_t>(h ^ (h >> 32));
    }

    // The slot of the name of that text, filled on its first use.
    template <typename Unit> size_t Find(const Unit* units, size_t length)
    {
        if (used * 2 >= slots.size())
            Grow();
        const size_t hash = Hash(units, length);
        size_t i = hash & (slots.size() - 1);
        for (; slots[i].name; i = (i + 1) & (slots.size() - 1))
            if (slots[i].hash == hash && Same(slots[i].name, units, length))
                return i;
        ++used;
        slots[i] = {hash, std::make_shared<const NyxStringT<wchar_t>>(std::wstring(units, units + length)),
                    0};
        return i;
    }

    // Doubles the slots (open addressing, kept at most half full); the predictions start again.
    void Grow()
    {
        predicted.assign(predicted.size(), None);
        std::vector<Slot> old(std::max<size_t>(slots.size() * 2, 64));
        old.swap(slots);
        for (Slot& slot : old) {
            if (!slot.name)
                continue;
            size_t i = slot.hash & (slots.size() - 1);
            while (slots[i].name)
                i = (i + 1) & (slots.size() - 1);
            slots[i] = std::move(slot);
        }
    }

    std::vector<Slot> slots;
    size_t used = 0;
    // The slot of the name last seen at each place in an object.
    std::vector<size_t> predicted;
};

} // namespace Json
