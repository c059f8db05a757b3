// The engine's two containers: a growable list of pointers to items that
// belong to the caller (the sites, atoms, reflexions and operators of the
// engine's crystal records) and a table from parameter names to values (in
// practice the derivative functions). Neither owns what it points to and
// neither locks: both are filled on one thread and then only read, also from
// parallel loops.
//
// Neither drops an entry silently: an item that cannot be stored or a table
// that cannot be made or grow is answered with false or none (and, for the
// table, a message), and the caller stops and passes the message on. The
// allocator parameter exists so that tests can make an allocation fail.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// Dynamic array

template <class T, class Allocator = std::allocator<T*>>
struct VLDynamicArrayRec {
    int count = 0;                    // items in use
    int capacity = 0;                 // slots allocated
    std::vector<T*, Allocator> items; // `capacity` slots; the first `count` hold the items in insertion order
};

// A new empty array with room for `capacity` items; none when `capacity` is 0
// or below or memory runs out.
template <class T, class Allocator = std::allocator<T*>>
std::unique_ptr<VLDynamicArrayRec<T, Allocator>> createDynamicArray(int capacity,
                                                                  const Allocator& allocator = Allocator()) {
    if (capacity <= 0) return nullptr;
    try {
        auto array = std::make_unique<VLDynamicArrayRec<T, Allocator>>(
            VLDynamicArrayRec<T, Allocator>{0, 0, std::vector<T*, Allocator>(allocator)});
        array->items.resize(static_cast<std::size_t>(capacity), nullptr);
        array->capacity = capacity;
        return array;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

template <class T, class Allocator = std::allocator<T*>>
std::unique_ptr<VLDynamicArrayRec<T, Allocator>> createDefaultDynamicArray(const Allocator& allocator = Allocator()) {
    return createDynamicArray<T, Allocator>(16, allocator);
}

// A shallow copy: the same count, capacity and item pointers. None for none
// or when memory runs out.
template <class T, class Allocator>
std::unique_ptr<VLDynamicArrayRec<T, Allocator>> copyDynamicArray(const VLDynamicArrayRec<T, Allocator>* array) {
    if (!array) return nullptr;
    try {
        return std::make_unique<VLDynamicArrayRec<T, Allocator>>(*array);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Appends the item, doubling the slots first when they are all in use (an
// array shrunk to no slots grows to one). False, with the array unchanged,
// for none, a null item or when the slots cannot grow.
template <class T, class Allocator>
[[nodiscard]] bool dynamicArrayPush(VLDynamicArrayRec<T, Allocator>* array, T* item) {
    if (!array || !item) return false;
    if (array->count >= array->capacity) {
        if (array->capacity > INT_MAX / 2) return false;
        const int grown = array->capacity == 0 ? 1 : 2 * array->capacity;
        try {
            array->items.resize(static_cast<std::size_t>(grown), nullptr);
        } catch (const std::bad_alloc&) {
            return false;
        } catch (const std::length_error&) {
            return false;
        }
        array->capacity = grown;
    }
    array->items[static_cast<std::size_t>(array->count)] = item;
    ++array->count;
    return true;
}

// Removes the item at `index` (not freeing it), moving the later ones down;
// an index outside 0 ..< count changes nothing.
template <class T, class Allocator>
void dynamicArrayRemoveAt(VLDynamicArrayRec<T, Allocator>* array, int index) {
    if (!array || index < 0 || index >= array->count) return;
    auto first = array->items.begin();
    std::move(first + index + 1, first + array->count, first + index);
    --array->count;
    array->items[static_cast<std::size_t>(array->count)] = nullptr;
}

// Reallocates the slots to exactly `count` (possibly none). False, with the
// array unchanged, for none or when the smaller block cannot be made.
template <class T, class Allocator>
[[nodiscard]] bool dynamicArrayShrinkToFit(VLDynamicArrayRec<T, Allocator>* array) {
    if (!array) return false;
    if (array->count == array->capacity) return true;
    try {
        std::vector<T*, Allocator> fitted(array->items.begin(), array->items.begin() + array->count,
                                          array->items.get_allocator());
        array->items.swap(fitted);
    } catch (const std::bad_alloc&) {
        return false;
    }
    array->capacity = array->count;
    return true;
}

// ---------------------------------------------------------------------------
// Hash table: open addressing with linear probing, keyed by byte strings.

template <class Value, class Allocator = std::allocator<Value>>
struct hashTableRec_t {
    struct Slot {
        bool occupied = false;
        std::string key; // the table's own copy of the caller's name
        Value value{};   // not owned
    };
    using SlotAllocator = typename std::allocator_traits<Allocator>::template rebind_alloc<Slot>;

    int count = 0;    // entries
    int capacity = 0; // slots
    std::vector<Slot, SlotAllocator> slots;
};

namespace velmora {

// The djb2 hash of the key's bytes, in unsigned 32-bit arithmetic.
inline std::uint32_t hashTableHash(std::string_view key) {
    std::uint32_t hash = 5381u;
    for (char c : key) hash = hash * 33u + static_cast<unsigned char>(c);
    return hash;
}

// Stores the pair in the first free slot from the key's home slot on; the
// caller has made sure that one is free.
template <class Table>
void placeInTable(std::vector<typename Table::Slot, typename Table::SlotAllocator>& slots, std::string&& key,
                  decltype(Table::Slot::value) value) {
    const std::size_t capacity = slots.size();
    std::size_t index = hashTableHash(key) % static_cast<std::uint32_t>(capacity);
    while (slots[index].occupied) index = index + 1 == capacity ? 0 : index + 1;
    slots[index].occupied = true;
    slots[index].key = std::move(key);
    slots[index].value = value;
}

} // namespace velmora

// A new empty table of `capacity` free slots; none when `capacity` is 0 or
// below, or when memory runs out (then with "Error: no memory for a hash
// table\n" in `message` when one is given).
template <class Value, class Allocator = std::allocator<Value>>
std::unique_ptr<hashTableRec_t<Value, Allocator>>
createHashTableWithCapacity(int capacity, const Allocator& allocator = Allocator(),
                            std::string* message = nullptr) {
    using Table = hashTableRec_t<Value, Allocator>;
    if (capacity <= 0) return nullptr;
    try {
        auto table = std::make_unique<Table>(
            Table{0, 0, std::vector<typename Table::Slot, typename Table::SlotAllocator>(allocator)});
        table->slots.resize(static_cast<std::size_t>(capacity));
        table->capacity = capacity;
        return table;
    } catch (const std::bad_alloc&) {
        if (message) *message = "Error: no memory for a hash table\n";
        return nullptr;
    }
}

template <class Value, class Allocator = std::allocator<Value>>
std::unique_ptr<hashTableRec_t<Value, Allocator>> createHashTable(const Allocator& allocator = Allocator(),
                                                                  std::string* message = nullptr) {
    return createHashTableWithCapacity<Value, Allocator>(1024, allocator, message);
}

// Adds the pair without looking for the key (a name inserted twice is stored
// twice; lookups find the earlier entry). When the entries then fill more
// than half the slots the table doubles its slots, keeping every entry.
//
// True when the entry is stored and the table still has room. False with a
// message for the caller, who stops:
// - "Error: hash table is full!\n": nothing was stored (only after a failed growth);
// - "Error: failed to resize hash table\n": stored, but the table could not grow
//   and now fills more than half its slots;
// - "Error: no memory for the key of a hash table entry\n": nothing was stored.
// False without a message for none.
template <class Value, class Allocator>
[[nodiscard]] bool hashTableInsert(hashTableRec_t<Value, Allocator>* table, Value value, std::string_view key,
                                   std::string* message = nullptr) {
    using Table = hashTableRec_t<Value, Allocator>;
    auto fail = [message](const char* text) {
        if (message) *message = text;
        return false;
    };
    if (!table) return false;
    if (table->count >= table->capacity) return fail("Error: hash table is full!\n");
    std::string copy;
    try {
        copy.assign(key);
    } catch (const std::bad_alloc&) {
        return fail("Error: no memory for the key of a hash table entry\n");
    }
    velmora::placeInTable<Table>(table->slots, std::move(copy), value);
    ++table->count;
    if (static_cast<double>(table->count) <= static_cast<double>(table->capacity) * 0.5) return true;

    if (table->capacity > INT_MAX / 2) return fail("Error: failed to resize hash table\n");
    const int grown = 2 * table->capacity;
    try {
        std::vector<typename Table::Slot, typename Table::SlotAllocator> slots(table->slots.get_allocator());
        slots.resize(static_cast<std::size_t>(grown));
        for (auto& slot : table->slots)
            if (slot.occupied) velmora::placeInTable<Table>(slots, std::move(slot.key), slot.value);
        table->slots.swap(slots);
    } catch (const std::bad_alloc&) {
        return fail("Error: failed to resize hash table\n");
    }
    table->capacity = grown;
    return true;
}

// One pair of a table's contents.
template <class Value>
struct HashTableEntry {
    std::string_view key;
    Value value;
};

// A new table of `capacity` slots holding the entries in order, each added by
// hashTableInsert. None when the table cannot be made or an entry cannot be
// stored, with the message of createHashTableWithCapacity or hashTableInsert
// in `message` when one is given.
template <class Value, class Allocator = std::allocator<Value>>
std::unique_ptr<hashTableRec_t<Value, Allocator>>
createHashTableWithEntries(std::span<const HashTableEntry<Value>> entries, std::string* message = nullptr,
                           const Allocator& allocator = Allocator(), int capacity = 1024) {
    auto table = createHashTableWithCapacity<Value, Allocator>(capacity, allocator, message);
    if (!table) return nullptr;
    for (const HashTableEntry<Value>& e : entries)
        if (!hashTableInsert(table.get(), e.value, e.key, message)) return nullptr;
    return table;
}

// The value stored under the key; a value-initialised Value (null) for none,
// an empty table or an absent key.
template <class Value, class Allocator>
Value hashTableLookup(const hashTableRec_t<Value, Allocator>* table, std::string_view key) {
    if (!table || table->count == 0 || table->capacity <= 0) return Value{};
    const std::size_t capacity = table->slots.size();
    std::size_t index = velmora::hashTableHash(key) % static_cast<std::uint32_t>(capacity);
    for (std::size_t probes = 0; probes < capacity && table->slots[index].occupied; ++probes) {
        if (table->slots[index].key == key) return table->slots[index].value;
        index = index + 1 == capacity ? 0 : index + 1;
    }
    return Value{};
}
