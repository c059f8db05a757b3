/*
 * Exercises the engine's two containers, a growable array of pointers and a hash table keyed by
 * strings, mainly at their limits. The array tests follow count and capacity through growth,
 * removal, copying and shrinking, and confirm that the array does not own what it points to. The
 * table tests cover hashing, collisions, growth and lookup of absent names. Where memory has to
 * run out, a container built with LimitedAllocator meets a LimitGuard whose scope bounds the
 * shortage, so the state after a failure can be inspected.
 */
#include "refinement/engine/EngineContainers.h"

#include "support/LimitedAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using velmora::test::LimitedAllocator;
using velmora::test::LimitGuard;

// Takes the first count slots only, since the storage may hold more slots than are in use.
std::vector<int*> itemsOf(const VLDynamicArrayRec<int>& a) { return {a.items.begin(), a.items.begin() + a.count}; }

using Derivative = double (*)(double);
// Stand for table values: the tests compare the addresses of these three functions to tell which
// entry a lookup found.
double one(double) { return 1.0; }
double two(double) { return 2.0; }
double three(double) { return 3.0; }

} // namespace

TEST(DynamicArray, GrowsByDoublingOnlyWhenFull) {
    auto array = createDefaultDynamicArray<int>();
    ASSERT_TRUE(array);
    EXPECT_EQ(array->count, 0);
    EXPECT_EQ(array->capacity, 16);
    std::vector<int> values(17);
    // The address of the storage is noted before any push, so that a reallocation within the first
    // 16 would show as a changed pointer.
    int* const* slots = array->items.data();
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(dynamicArrayPush(array.get(), &values[i]));
    EXPECT_EQ(array->items.data(), slots) << "the first 16 pushes reallocate nothing";
    EXPECT_EQ(array->capacity, 16);
    ASSERT_TRUE(dynamicArrayPush(array.get(), &values[16]));
    EXPECT_EQ(array->count, 17);
    EXPECT_EQ(array->capacity, 32);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(array->items[i], &values[i]);

    // A new array needs a positive capacity, although shrinking may later bring an existing one
    // down to 0.
    EXPECT_FALSE(createDynamicArray<int>(0));
    EXPECT_FALSE(createDynamicArray<int>(-3));
}

TEST(DynamicArray, RefusesWhatItCannotStoreAndSaysSo) {
    int a = 1, b = 2, c = 3;
    auto array = createDynamicArray<int>(2);
    EXPECT_FALSE(dynamicArrayPush(array.get(), static_cast<int*>(nullptr)));
    EXPECT_FALSE(dynamicArrayPush(static_cast<VLDynamicArrayRec<int>*>(nullptr), &a));
    EXPECT_EQ(array->count, 0);

    // Growth that fails leaves the array as it was.
    auto limited = createDynamicArray<int, LimitedAllocator<int*>>(2);
    ASSERT_TRUE(limited);
    ASSERT_TRUE(dynamicArrayPush(limited.get(), &a));
    ASSERT_TRUE(dynamicArrayPush(limited.get(), &b));
    {
        // Two pointers' worth of memory is allowed, while growing from 2 to 4 slots needs room for
        // four. The guard comes after the two successful pushes and ends with the block, so the
        // later push can grow the array.
        LimitGuard guard(2 * sizeof(int*));
        EXPECT_FALSE(dynamicArrayPush(limited.get(), &c));
    }
    // Growth has to get the new storage before it changes count, capacity or items; otherwise a
    // refused push would leave an array that claims slots it does not have.
    EXPECT_EQ(limited->count, 2);
    EXPECT_EQ(limited->capacity, 2);
    EXPECT_EQ(limited->items[0], &a);
    EXPECT_EQ(limited->items[1], &b);
    EXPECT_TRUE(dynamicArrayPush(limited.get(), &c)) << "once memory is there again the push succeeds";
    EXPECT_EQ(limited->capacity, 4);
}

TEST(DynamicArray, RemovesByIndexAndIgnoresIndicesOutside) {
    std::vector<int> v(4);
    auto array = createDefaultDynamicArray<int>();
    for (int& x : v) ASSERT_TRUE(dynamicArrayPush(array.get(), &x));
    dynamicArrayRemoveAt(array.get(), 1);
    // The later items move down by one and keep their order. The count is now 3, so index 3 in the
    // next call is just outside and must change nothing.
    EXPECT_EQ(itemsOf(*array), (std::vector<int*>{&v[0], &v[2], &v[3]}));
    dynamicArrayRemoveAt(array.get(), array->count); // at count: nothing
    dynamicArrayRemoveAt(array.get(), -1);
    EXPECT_EQ(array->count, 3);
    dynamicArrayRemoveAt(array.get(), array->count - 1); // the last only shortens
    EXPECT_EQ(itemsOf(*array), (std::vector<int*>{&v[0], &v[2]}));
    // Removal never gives storage back; that is left to shrinking.
    EXPECT_EQ(array->capacity, 16);
}

TEST(DynamicArray, CopiesShareItemsAndShrinkingKeepsThem) {
    std::vector<int> v{10, 20, 30};
    auto array = createDefaultDynamicArray<int>();
    for (int& x : v) ASSERT_TRUE(dynamicArrayPush(array.get(), &x));
    {
        // The copy has its own slots and the same capacity, but its pointers lead to the same
        // integers. It is destroyed at the end of this block, before the originals are read again.
        auto copy = copyDynamicArray(array.get());
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->count, 3);
        EXPECT_EQ(copy->capacity, 16);
        EXPECT_EQ(itemsOf(*copy), itemsOf(*array));
    }
    EXPECT_EQ(*array->items[2], 30) << "freeing the copy leaves the items alone";
    EXPECT_FALSE(copyDynamicArray(static_cast<const VLDynamicArrayRec<int>*>(nullptr)));

    ASSERT_TRUE(dynamicArrayShrinkToFit(array.get()));
    EXPECT_EQ(array->capacity, 3);
    // Looks at the vector itself, to show that the memory was really released and not just the
    // recorded capacity lowered.
    EXPECT_EQ(array->items.capacity(), 3u);
    EXPECT_EQ(itemsOf(*array), (std::vector<int*>{&v[0], &v[1], &v[2]}));

    // An array shrunk to no slots stays usable.
    auto empty = createDynamicArray<int>(4);
    ASSERT_TRUE(dynamicArrayShrinkToFit(empty.get()));
    // Doubling 0 would stay at 0, so growth needs a special case that yields at least one slot.
    // After two pushes the capacity is 2.
    EXPECT_EQ(empty->capacity, 0);
    ASSERT_TRUE(dynamicArrayPush(empty.get(), &v[0]));
    ASSERT_TRUE(dynamicArrayPush(empty.get(), &v[1]));
    EXPECT_EQ(empty->count, 2);
    EXPECT_EQ(empty->capacity, 2);
}

TEST(HashTable, HashesKeysWithDjb2) {
    EXPECT_EQ(velmora::hashTableHash(""), 5381u);
    // The hash starts at 5381 and for each byte multiplies by 33 and adds the byte, keeping the
    // low 32 bits. Without the wrap "hello" would give 210714636441; modulo 2^32 that is
    // 261238937.
    EXPECT_EQ(velmora::hashTableHash("hello"), 261238937u);
    EXPECT_EQ(velmora::hashTableHash("Asymmetry"), 264154768u);
    // With signed characters 0xC3 would be added as -61 instead of 195. Read as unsigned, the two
    // bytes give (177573 + 195)·33 + 169 = 5866513, whichever signedness the platform has for
    // char.
    EXPECT_EQ(velmora::hashTableHash("\xC3\xA9"), (5381u * 33u + 0xC3u) * 33u + 0xA9u) << "bytes read unsigned";
}

TEST(HashTable, FindsWhatWasInsertedAndNullOtherwise) {
    auto table = createHashTable<Derivative>();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->capacity, 1024);
    EXPECT_EQ(hashTableLookup(table.get(), "GU"), nullptr) << "empty table";
    ASSERT_TRUE(hashTableInsert(table.get(), &one, "GU"));
    ASSERT_TRUE(hashTableInsert(table.get(), &two, "2θ"));
    ASSERT_TRUE(hashTableInsert(table.get(), &three, ""));
    EXPECT_EQ(hashTableLookup(table.get(), "GU"), &one);
    EXPECT_EQ(hashTableLookup(table.get(), "2θ"), &two);
    EXPECT_EQ(hashTableLookup(table.get(), ""), &three);
    EXPECT_EQ(hashTableLookup(table.get(), "GV"), nullptr);
    EXPECT_EQ(hashTableLookup(static_cast<const hashTableRec_t<Derivative>*>(nullptr), "GU"), nullptr);
    EXPECT_FALSE(hashTableInsert(static_cast<hashTableRec_t<Derivative>*>(nullptr), &one, "GU"));

    // A name inserted twice: the earlier entry is found.
    ASSERT_TRUE(hashTableInsert(table.get(), &one, "Zero"));
    ASSERT_TRUE(hashTableInsert(table.get(), &two, "Zero"));
    // Insertion does not look for an existing name: both entries take a slot and count, three from
    // above and two here. Lookup probes from the home slot and meets the earlier one first, so a
    // second insertion does not replace a value.
    EXPECT_EQ(table->count, 5);
    EXPECT_EQ(hashTableLookup(table.get(), "Zero"), &one);
}

TEST(HashTable, ProbesPastCollisionsAndWrapsAround) {
    auto table = createHashTableWithCapacity<Derivative>(16);
    std::vector<std::string> keys; // three names whose home is the last slot
    for (int i = 0; keys.size() < 3; ++i) {
        std::string key = "p" + std::to_string(i);
        // Keeps names whose hash is 15 modulo 16. Three entries stay below half of the 16 slots,
        // so no growth moves them before the slots are inspected.
        if (velmora::hashTableHash(key) % 16 == 15) keys.push_back(key);
    }
    const Derivative values[] = {&one, &two, &three};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(hashTableInsert(table.get(), values[i], keys[i]));
    // The first key takes its home slot 15, the second finds it occupied and wraps to slot 0, and
    // the third goes on to slot 1. Lookup must follow the same path.
    EXPECT_EQ(table->slots[15].key, keys[0]);
    EXPECT_EQ(table->slots[0].key, keys[1]);
    EXPECT_EQ(table->slots[1].key, keys[2]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(hashTableLookup(table.get(), keys[i]), values[i]);
}

TEST(HashTable, GrowsPastHalfFullKeepingEveryEntry) {
    auto table = createHashTable<Derivative>();
    std::vector<std::string> names;
    for (int i = 0; i < 513; ++i) names.push_back("B" + std::to_string(i));
    for (int i = 0; i < 512; ++i) ASSERT_TRUE(hashTableInsert(table.get(), i % 2 ? &one : &two, names[i]));
    // Exactly half full, 512 of 1024, is still allowed; the next insertion makes 513 and doubles
    // the table.
    EXPECT_EQ(table->capacity, 1024);
    ASSERT_TRUE(hashTableInsert(table.get(), &three, names[512]));
    EXPECT_EQ(table->capacity, 2048);
    EXPECT_EQ(table->count, 513);
    // The home slot is the hash modulo the capacity, so growth must place each entry anew. Entries
    // merely copied to their old index could no longer be found by probing.
    for (int i = 0; i < 512; ++i) ASSERT_EQ(hashTableLookup(table.get(), names[i]), i % 2 ? &one : &two) << names[i];
    EXPECT_EQ(hashTableLookup(table.get(), names[512]), &three);
}

TEST(HashTable, ReportsAFailedGrowthAndThenAFullTable) {
    using Table = hashTableRec_t<Derivative, LimitedAllocator<Derivative>>;
    auto table = createHashTableWithCapacity<Derivative, LimitedAllocator<Derivative>>(4);
    ASSERT_TRUE(table);
    // Set after the table exists: its four slots are already there, but the eight needed for
    // growth exceed the limit.
    LimitGuard guard(4 * sizeof(Table::Slot));
    std::string message;
    ASSERT_TRUE(hashTableInsert(table.get(), &one, "a", &message));
    ASSERT_TRUE(hashTableInsert(table.get(), &two, "b", &message));
    // Two entries are half of four slots, so the third asks for growth. The entry is stored even
    // though the result is false, and the same happens with the fourth; a caller must not take
    // false to mean that the name is absent.
    EXPECT_FALSE(hashTableInsert(table.get(), &three, "c", &message)) << "stored, but the table could not grow";
    EXPECT_EQ(message, "Error: failed to resize hash table\n");
    EXPECT_EQ(table->capacity, 4);
    EXPECT_EQ(hashTableLookup(table.get(), "c"), &three);
    EXPECT_FALSE(hashTableInsert(table.get(), &one, "d", &message));
    EXPECT_EQ(table->count, 4);
    message.clear();
    // Here no slot is free, so unlike the two insertions before it nothing is stored and the count
    // stays at 4. The different message tells the two failures apart.
    EXPECT_FALSE(hashTableInsert(table.get(), &two, "e", &message));
    EXPECT_EQ(message, "Error: hash table is full!\n");
    EXPECT_EQ(table->count, 4);
    // With no free slot to end the probing, the search has to stop by itself after going once
    // round the table.
    EXPECT_EQ(hashTableLookup(table.get(), "e"), nullptr) << "a full table still answers an absent key";
    EXPECT_EQ(hashTableLookup(table.get(), "a"), &one);
    EXPECT_EQ(hashTableLookup(table.get(), "d"), &one);
}

TEST(HashTable, FilledFromEntriesOrNoneWithTheReason) {
    using Table = hashTableRec_t<Derivative, LimitedAllocator<Derivative>>;
    const HashTableEntry<Derivative> entries[] = {{"a", &one}, {"b", &two}, {"c", &three}};
    std::string message;
    auto table = createHashTableWithEntries<Derivative, LimitedAllocator<Derivative>>(entries, &message);
    ASSERT_TRUE(table);
    EXPECT_EQ(message, "");
    EXPECT_EQ(table->count, 3);
    EXPECT_EQ(hashTableLookup(table.get(), "b"), &two);
    {
        // Four slots cannot grow past the second entry.
        LimitGuard guard(4 * sizeof(Table::Slot));
        // The third entry would fit into the four slots, but its insertion reports the failed
        // growth and the whole table is given up. A caller therefore gets either a table that was
        // filled without an error or none.
        EXPECT_FALSE(
            (createHashTableWithEntries<Derivative, LimitedAllocator<Derivative>>(entries, &message, {}, 4)));
        EXPECT_EQ(message, "Error: failed to resize hash table\n");
        // No room for the slots at all.
        message.clear();
        // Eight slots already exceed the limit at creation, so the reason is the missing memory
        // and no longer the failed resize.
        EXPECT_FALSE(
            (createHashTableWithEntries<Derivative, LimitedAllocator<Derivative>>(entries, &message, {}, 8)));
        EXPECT_EQ(message, "Error: no memory for a hash table\n");
        EXPECT_FALSE((createHashTableWithCapacity<Derivative, LimitedAllocator<Derivative>>(8)));
    }
}
