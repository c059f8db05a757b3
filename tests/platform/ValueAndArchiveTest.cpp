#include "platform/KeyedArchive.h"

#include <gtest/gtest.h>

#include <random>

using namespace platform;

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

const ArchiveClasses kAllowed{{"Point3", &Point3::make}};

Bytes sampleArchive() {
    Point3 root;
    root.x = 0.25;
    root.y = -1.5;
    root.z = 1e-300;
    root.label = "Fe1 \xC3\xA9";
    auto child = std::make_shared<Point3>();
    child->label = "O2";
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
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObject<Point3>(sampleArchive(), {{"Other", &Point3::make}}));
}

TEST(KeyedArchive, AbsentAndMistypedKeysGiveNeutralValues) {
    Dictionary keys{{"n", Value(std::string("text"))}, {"b", Value(true)}};
    ArchiveClasses none;
    KeyedUnarchiver c(keys, none);
    EXPECT_EQ(c.decodeDouble("n"), 0.0);
    EXPECT_EQ(c.decodeDouble("missing"), 0.0);
    EXPECT_EQ(c.decodeInteger("b"), 1);
    EXPECT_FALSE(c.decodeString("b"));
    EXPECT_FALSE(c.decodeObject<Point3>("n"));
    EXPECT_TRUE(c.decodeObjects<Point3>("missing").empty());
}

TEST(KeyedArchive, SurvivesEveryTruncationAndRandomDamage) {
    Bytes good = sampleArchive();
    for (std::size_t len = 0; len < good.size(); ++len) {
        Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(len));
        EXPECT_FALSE(KeyedUnarchiver::unarchivedObject<Point3>(cut, kAllowed)) << len;
    }
    std::mt19937 rng(12345);
    for (int trial = 0; trial < 3000; ++trial) {
        Bytes bad = good;
        int flips = 1 + static_cast<int>(rng() % 4);
        for (int f = 0; f < flips; ++f) bad[rng() % bad.size()] = static_cast<std::uint8_t>(rng());
        (void)KeyedUnarchiver::unarchivedObject<Point3>(bad, kAllowed); // must not crash
    }
    for (int trial = 0; trial < 500; ++trial) {
        Bytes noise(rng() % 64);
        for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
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
        for (int k = 0; k < 4; ++k) deep.push_back(k == 0 ? 1 : 0);
    }
    deep.push_back(0);
    EXPECT_FALSE(decodeValue(deep));
}

TEST(KeyedArchive, ColoursRoundTripAsArchivedData) {
    Color c{0.1, 0.2, 0.3, 0.4};
    auto back = colorFromArchivedData(archivedColorData(c));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c);
    EXPECT_FALSE(colorFromArchivedData(Bytes{1, 2, 3}));
}

TEST(Value, NumericReadsConvertBetweenKinds) {
    EXPECT_EQ(Value(true).toInt(), 1);
    EXPECT_EQ(Value(2.9).toInt(), 2);
    EXPECT_EQ(Value(std::string(" 12.5e1xyz")).toDouble(), 125.0);
    EXPECT_EQ(Value(std::string("YES")).toBool(), true);
    EXPECT_EQ(Value().toDouble(7.0), 7.0);
}
