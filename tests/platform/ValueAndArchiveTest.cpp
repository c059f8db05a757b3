/*
 * Checks that archived objects and values come back unchanged, and that truncated, damaged or
 * oversized input is refused without a crash or a large allocation. A small archivable type
 * supplies a nested sample, which the tests decode through a list of permitted class names or cut
 * and overwrite byte by byte. The replaced global allocation operators feed shared counters, and
 * one helper reads those counters around a decoding to measure its peak memory.
 */
#include "platform/KeyedArchive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

using namespace platform;

// ---- allocation count -----------------------------------------------------------------
// The program's operator new and delete keep the bytes in use, so that a test
// can see the peak a decoding reaches. Each block carries its size in front.

namespace {

// These atomics are constant-initialised, so they already work for allocations made while other
// globals, such as kAllowed, are being constructed.
std::atomic<std::size_t> bytesInUse{0};
std::atomic<std::size_t> peakBytesInUse{0};
// The header is as wide as the strictest fundamental alignment, so the address after it stays
// suitably aligned: with 16, a block at 0x1000 is handed out as 0x1010.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* countedAllocation(std::size_t n) {
    void* p = std::malloc(n + kHeader);
    if (!p) return nullptr;
    *static_cast<std::size_t*>(p) = n;
    // fetch_add returns the old total, hence the added n. Only requested bytes are counted, not
    // the header.
    const std::size_t now = bytesInUse.fetch_add(n) + n;
    std::size_t peak = peakBytesInUse.load();
    // A failed exchange reloads peak with the current value, so the loop ends as soon as another
    // thread has recorded an equal or higher peak.
    while (now > peak && !peakBytesInUse.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(p) + kHeader;
}

void countedRelease(void* q) noexcept {
    // Deleting null is legal and must stop here, because there is no header in front of it to
    // read.
    if (!q) return;
    // Steps back to the address malloc returned. This is valid only for blocks that came from
    // countedAllocation.
    void* p = static_cast<char*>(q) - kHeader;
    bytesInUse.fetch_sub(*static_cast<std::size_t*>(p));
    std::free(p);
}

// The largest rise of the bytes in use while `work` runs.
template <class Work>
std::size_t peakAllocation(Work work) {
    const std::size_t before = bytesInUse.load();
    // Starting the peak at the current level hides earlier, higher peaks. Allocations by other
    // threads during the work would be counted too.
    peakBytesInUse.store(before);
    work();
    return peakBytesInUse.load() - before;
}

} // namespace

// The allocating and releasing forms must stay replaced together: a block without the size header
// would make countedRelease read and free the wrong address.
void* operator new(std::size_t n) {
    if (void* p = countedAllocation(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = countedAllocation(n)) return p;
    throw std::bad_alloc();
}
// The nothrow forms report failure by passing the null pointer on instead of throwing.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return countedAllocation(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return countedAllocation(n);
}
void operator delete(void* p) noexcept {
    countedRelease(p);
}
void operator delete[](void* p) noexcept {
    countedRelease(p);
}
// The size argument can be ignored because the header already records it.
void operator delete(void* p, std::size_t) noexcept {
    countedRelease(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    countedRelease(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    countedRelease(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    countedRelease(p);
}

namespace {

struct Point3 : Archivable {
    double x = 0, y = 0, z = 0;
    std::string label;
    std::vector<std::shared_ptr<Point3>> children;

    std::string archiveClassName() const override { return "Point3"; }
    void encodeWithCoder(KeyedArchiver& c) const override {
        c.encodeDouble("x", x);
        c.encodeDouble("y", y);
        c.encodeDouble("z", z);
        c.encodeString("label", label);
        c.encodeObjects("children", children);
    }
    // Rebuilds the object from the same keys that encodeWithCoder writes, so the two must change
    // together. A label that is absent or not a string becomes empty.
    static std::shared_ptr<Archivable> make(const KeyedUnarchiver& c) {
        auto p = std::make_shared<Point3>();
        p->x = c.decodeDouble("x");
        p->y = c.decodeDouble("y");
        p->z = c.decodeDouble("z");
        p->label = c.decodeString("label").value_or("");
        p->children = c.decodeObjects<Point3>("children");
        return p;
    }
};

// Maps an archived class name to its factory. The name must equal what archiveClassName returns,
// or decoding refuses the object.
const ArchiveClasses kAllowed{{"Point3", &Point3::make}};

Bytes sampleArchive() {
    Point3 root;
    root.x = 0.25;
    root.y = -1.5;
    // Far below the range of float, so this value would become zero if doubles were narrowed on
    // the way.
    root.z = 1e-300;
    root.label = "Fe1 \xC3\xA9";
    auto child = std::make_shared<Point3>();
    child->label = "O2";
    // The same child is listed twice; the round trip asks for two entries, not for one shared
    // object.
    root.children = {child, child};
    return KeyedArchiver::archivedData(root);
}

} // namespace

TEST(KeyedArchive, RoundTripsNestedObjects) {
    auto p = KeyedUnarchiver::unarchivedObject<Point3>(sampleArchive(), kAllowed);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->x, 0.25);
    EXPECT_EQ(p->y, -1.5);
    EXPECT_EQ(p->z, 1e-300);
    EXPECT_EQ(p->label, "Fe1 \xC3\xA9");
    ASSERT_EQ(p->children.size(), 2u);
    EXPECT_EQ(p->children[1]->label, "O2");
}

TEST(KeyedArchive, RefusesClassesNotAllowed) {
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObject<Point3>(sampleArchive(), {}));
    // The factory is the right one but is listed under another name, so the refusal depends on the
    // archived name.
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObject<Point3>(sampleArchive(), {{"Other", &Point3::make}}));
}

TEST(KeyedArchive, AbsentAndMistypedKeysGiveNeutralValues) {
    Dictionary keys{{"n", Value(std::string("text"))}, {"b", Value(true)}};
    ArchiveClasses none;
    KeyedUnarchiver c(keys, none);
    // The stored text does not begin with a number, so it reads as zero just like a missing key.
    EXPECT_EQ(c.decodeDouble("n"), 0.0);
    EXPECT_EQ(c.decodeDouble("missing"), 0.0);
    EXPECT_EQ(c.decodeInteger("b"), 1);
    EXPECT_FALSE(c.decodeString("b"));
    EXPECT_FALSE(c.decodeObject<Point3>("n"));
    EXPECT_TRUE(c.decodeObjects<Point3>("missing").empty());
}

TEST(KeyedArchive, SurvivesEveryTruncationAndRandomDamage) {
    Bytes good = sampleArchive();
    // Stops one byte short of the full size, so every strict prefix has to be refused, the empty
    // one included.
    for (std::size_t len = 0; len < good.size(); ++len) {
        Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(len));
        EXPECT_FALSE(KeyedUnarchiver::unarchivedObject<Point3>(cut, kAllowed)) << len;
    }
    // A fixed seed repeats the same damage on every run, so a failure can be reproduced.
    std::mt19937 rng(12345);
    for (int trial = 0; trial < 3000; ++trial) {
        Bytes bad = good;
        int flips = 1 + static_cast<int>(rng() % 4);
        // A random byte may equal the old one or land in a label, so a damaged archive can still
        // decode and the result is not asserted.
        for (int f = 0; f < flips; ++f) bad[rng() % bad.size()] = static_cast<std::uint8_t>(rng());
        (void)KeyedUnarchiver::unarchivedObject<Point3>(bad, kAllowed); // must not crash
    }
    for (int trial = 0; trial < 500; ++trial) {
        Bytes noise(rng() % 64);
        for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
        // Noise of four bytes or more gets the valid opening mark, so it reaches the decoding of
        // values instead of failing at the start.
        if (noise.size() >= 4) noise[0] = 'V', noise[1] = 'L', noise[2] = 'V', noise[3] = '1';
        (void)decodeValue(noise);
    }
}

TEST(KeyedArchive, HugeCountsAreRejectedBeforeAllocating) {
    // An array that claims four billion elements in a few bytes.
    Bytes b{'V', 'L', 'V', '1', 7, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    EXPECT_FALSE(decodeValue(b));
    // Deep nesting is refused, not recursed into without end.
    Bytes deep{'V', 'L', 'V', '1'};
    for (int i = 0; i < 100000; ++i) {
        deep.push_back(7);
        // The count is stored low byte first, so each round adds an array of one element: the next
        // array. The bytes are well formed, which leaves depth as the only ground for refusal.
        for (int k = 0; k < 4; ++k) deep.push_back(k == 0 ? 1 : 0);
    }
    deep.push_back(0);
    EXPECT_FALSE(decodeValue(deep));
}

TEST(KeyedArchive, NestedCountsShareTheBytes) {
    // 60 nested arrays, each claiming as many elements as the 10 MB hold: the
    // counts of all levels together cannot fit, so nothing may be reserved
    // for them (they once reserved about 10 MB of values per level).
    constexpr std::size_t kSize = 10 << 20;
    Bytes b{'V', 'L', 'V', '1'};
    for (int level = 0; level < 60; ++level) {
        // Counts the bytes left after this level's own tag and four-byte count: the first level
        // claims 10485760 - 4 - 5 = 10485751 elements. Each count is therefore plausible when
        // looked at alone.
        const std::uint32_t count = static_cast<std::uint32_t>(kSize - b.size() - 5);
        b.push_back(7);
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(count >> (8 * k)));
    }
    b.resize(kSize, 0); // nulls
    std::optional<Value> v;
    // The input buffer exists before the measurement starts, so only the decoder's own memory
    // counts.
    const std::size_t peak = peakAllocation([&] { v = decodeValue(b); });
    EXPECT_FALSE(v);
    EXPECT_LT(peak, std::size_t{4} << 20) << "bytes at the peak of decoding";

    // A well-formed array of a million nulls still decodes, within a small
    // multiple of its values' size.
    constexpr std::uint32_t kCount = 1000000;
    Bytes flat{'V', 'L', 'V', '1', 7};
    for (int k = 0; k < 4; ++k) flat.push_back(static_cast<std::uint8_t>(kCount >> (8 * k)));
    flat.resize(flat.size() + kCount, 0);
    const std::size_t flatPeak = peakAllocation([&] { v = decodeValue(flat); });
    ASSERT_TRUE(v && v->array());
    EXPECT_EQ(v->array()->size(), kCount);
    // The factor leaves room for a growing vector: with doubling, the last move holds 524288 old
    // and 1048576 new values, about 1.6 times the final count.
    EXPECT_LT(flatPeak, 3 * kCount * sizeof(Value));

    // Counts that fit each level alone but not together are malformed.
    Bytes two{'V', 'L', 'V', '1', 7, 2, 0, 0, 0, 7, 2, 0, 0, 0, 0};
    EXPECT_FALSE(decodeValue(two)); // the inner pair leaves no byte for the outer second element
    two.push_back(0);
    EXPECT_FALSE(decodeValue(two));
    // The third null completes the outer array: its first element is the inner pair and its second
    // is this null.
    two.push_back(0);
    ASSERT_TRUE(decodeValue(two));
    EXPECT_EQ(decodeValue(two)->array()->size(), 2u);
}

TEST(KeyedArchive, ColoursRoundTripAsArchivedData) {
    Color c{0.1, 0.2, 0.3, 0.4};
    auto back = colorFromArchivedData(archivedColorData(c));
    ASSERT_TRUE(back);
    // Equality is exact, and 0.1 has no exact float form, so components must be kept as full
    // doubles.
    EXPECT_EQ(*back, c);
    EXPECT_FALSE(colorFromArchivedData(Bytes{1, 2, 3}));
}

TEST(Value, NumericReadsConvertBetweenKinds) {
    EXPECT_EQ(Value(true).toInt(), 1);
    // Conversion to an integer drops the fraction and does not round.
    EXPECT_EQ(Value(2.9).toInt(), 2);
    EXPECT_EQ(Value(std::string(" 12.5e1xyz")).toDouble(), 125.0);
    EXPECT_EQ(Value(std::string("YES")).toBool(), true);
    // The argument is the fallback returned when the value holds nothing numeric, here null.
    EXPECT_EQ(Value().toDouble(7.0), 7.0);
}
