/*
 * Checks the plain record types, the vector routines that work on them, and the archiving of a
 * vector and of a TWReflectivity. Most tests build their inputs with the make functions and
 * compare whole vectors with vectorRecsEqual, which allows no tolerance, so a difference in the
 * last bit fails. Results that pass through roots or arc cosines are mostly compared with a
 * tolerance or to a few units in the last place. The tests share no state and can run in any
 * order.
 */
#include "core/VectorRoutines.h"
#include "core/TWReflectivity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

IntVectorRec iv(int h, int k, int l) {
    return makeIntVectorRec(h, k, l);
}

} // namespace

TEST(ValueRecords, MakersFillEveryView) {
    // The component names and the arrays are views of the same three numbers, so what the maker
    // stores must read back alike through h, uvw and col.
    VectorRec v = makeVectorRec(1, 2, 3);
    EXPECT_EQ(v.h, 1);
    EXPECT_EQ(v.uvw[1], 2);
    EXPECT_EQ(v.col[2], 3);
    double stored[3];
    storeVectorRec(stored, v);
    EXPECT_TRUE(vectorRecsEqual(copyVectorRec(stored), v));
    clearVectorRec(v);
    EXPECT_TRUE(vectorRecsEqual(v, zeroVectorRec()));

    // The diagonal comes first, then the off-diagonal elements in the order 23, 13, 12. Each test
    // value spells its own row and column, so 23 must appear in row 2, column 3 and again in row
    // 3, column 2.
    MatrixRec s = makeSymmetricMatrixRec(1, 2, 3, 23, 13, 12);
    EXPECT_TRUE(vectorRecsEqual(s.row[0], makeVectorRec(1, 12, 13)));
    EXPECT_TRUE(vectorRecsEqual(s.row[1], makeVectorRec(12, 2, 23)));
    EXPECT_TRUE(vectorRecsEqual(s.row[2], makeVectorRec(13, 23, 3)));
    MatrixRec m;
    // The destination comes first here, unlike in copyIntMatrixRec below. Both arguments have the
    // same type, so swapping them would still compile.
    copyMatrixRec(m, s);
    EXPECT_EQ(m.m[2][1], 23);
    identityMatrixRec(m);
    EXPECT_EQ(m.m11 + m.m22 + m.m33, 3);
    clearMatrixRec(m);
    EXPECT_TRUE(isZeroMatrixRec(m));

    IntMatrixRec r = makeIntMatrixRec(1, 2, 3, 4, 5, 6, 7, 8, 9), r2;
    copyIntMatrixRec(r, r2); // source first
    EXPECT_EQ(r2.row[1].k, 5);
    EXPECT_EQ(r2.m33, 9);
    clearIntMatrixRec(r2);
    EXPECT_EQ(r2.m[0][0] | r2.m[2][2], 0);

    // The maker does not sort its bounds: 5 stays the minimum although the other bound is -1.
    RangeRec range = makeRangeRec(5, -1);
    EXPECT_EQ(range.minimum, 5);
    ReflectivityRec refl = makeReflectivityRec(0.1, 0.2, 0.3, 7);
    EXPECT_EQ(refl.focus, 7);
}

TEST(ValueRecords, ColoursPassThroughSinglePrecisionAndClamp) {
    // Red, green and blue are clamped to 0 … 1, so 1.2 becomes 1 and -0.1 becomes 0. Alpha is not
    // clamped and stays 2. The value 0.5 is exact in single precision and shows no rounding.
    ColorRec c = makeColorRec(1.2f, -0.1f, 0.5f, 2.0f);
    EXPECT_EQ(c.red, 1.0);
    EXPECT_EQ(c.green, 0.0);
    EXPECT_EQ(c.blue, 0.5);
    EXPECT_EQ(c.alpha, 2.0);
    // 0.1 is not exact in binary. Once narrowed to single precision and widened again it is
    // 0.10000000149011612, which does not equal the double 0.1.
    EXPECT_EQ(makeColorRec(0.1f, 0, 0, 1).red, 0.10000000149011612);

    ColorRec black = colorRecFromColor(std::nullopt);
    EXPECT_EQ(black.red + black.green + black.blue, 0.0);
    EXPECT_EQ(black.alpha, 1.0);
    ColorRec fromColor = colorRecFromColor(platform::Color{0.1, 1.5, 0.25, 0.5});
    EXPECT_EQ(fromColor.red, 0.10000000149011612);
    EXPECT_EQ(fromColor.green, 1.0);
    // The way back to a Color does not narrow: the doubles arrive unchanged, so 0.1 is still 0.1
    // here.
    EXPECT_EQ(colorFromColorRec(ColorRec{0.1, 0.2, 0.3, 0.4}), (platform::Color{0.1, 0.2, 0.3, 0.4}));
}

TEST(VectorRoutines, Arithmetic) {
    VectorRec a = makeVectorRec(1, -2, 3), b = makeVectorRec(0.5, 4, -1), r;
    addVectorRecs(r, a, b);
    EXPECT_TRUE(vectorRecsEqual(r, makeVectorRec(1.5, 2, 2)));
    subtractVectorRecs(r, a, b);
    EXPECT_TRUE(vectorRecsEqual(r, makeVectorRec(0.5, -6, 4)));
    scaleVectorRec(a, a, -2); // result may be the operand
    EXPECT_TRUE(vectorRecsEqual(a, makeVectorRec(-2, 4, -6)));
    EXPECT_DOUBLE_EQ(vectorRecLength(makeVectorRec(2, 3, 6)), 7.0);
}

TEST(VectorRoutines, EqualityTests) {
    VectorRec a = makeVectorRec(0.1, 0.2, 0.3);
    EXPECT_FALSE(vectorRecsEqualWithTolerance(a, a, 0.0)); // strictly less
    // The tolerance holds for each component, not for the distance. Two components are off by
    // 0.0009, a distance of about 0.00127, and the vectors still count as equal within 0.001.
    EXPECT_TRUE(vectorRecsEqualWithTolerance(a, makeVectorRec(0.1009, 0.2, 0.2991), 0.001));
    EXPECT_FALSE(vectorRecsEqualWithTolerance(a, makeVectorRec(0.1, 0.2, 0.302), 0.001));
    // The last value is the next double above 0.3, so this fails for any comparison that is not
    // exact.
    EXPECT_FALSE(vectorRecsEqual(a, makeVectorRec(0.1, 0.2, 0.30000000000000004)));

    // A component counts as integral when it lies less than the single-precision 1e-6 from the
    // nearest integer, on either side. So -4.9999991, which is 9e-7 from -5, passes, and 1.0000011
    // fails. One bad component is enough to reject the vector, and NaN is never integral.
    struct Case {
        VectorRec v;
        bool integral;
    } cases[] = {
        {makeVectorRec(0.9999995, 2, -3.0000004), true},
        {makeVectorRec(0.5, 0, 0), false},
        {makeVectorRec(-0.5, 0, 0), false},
        {makeVectorRec(1e-7, -1e-7, 1e9), true},
        {makeVectorRec(2.4999999, 0, 0), false},
        {makeVectorRec(-4.9999991, 0, 0), true},
        {makeVectorRec(-4.999999, 0, 0), false}, // 1e-6 away: the single-precision 1e-6 is just below
        {makeVectorRec(0, 0, 1.0000011), false},
        {makeVectorRec(std::nan(""), 0, 0), false},
    };
    for (const Case& c : cases) EXPECT_EQ(isIntegralVectorRec(c.v), c.integral) << c.v.x << " " << c.v.z;

    EXPECT_TRUE(isZeroIntVectorRec(iv(0, 0, 0)));
    EXPECT_FALSE(isZeroIntVectorRec(iv(0, 0, 1)));
    EXPECT_TRUE(intVectorRecsEqual(iv(1, -2, 3), iv(1, -2, 3)));
    EXPECT_TRUE(intVectorRecsOpposite(iv(1, -2, 3), iv(-1, 2, -3)));
    EXPECT_FALSE(intVectorRecsOpposite(iv(1, -2, 3), iv(-1, 2, 3)));
}

TEST(VectorRoutines, WrapIntoCell) {
    VectorRec r;
    // Whole cells are removed towards 0 … 1, with 1 itself excluded: 1.0 gives 0, -0.25 gives 0.75
    // and 2.5 gives 0.5.
    wrapVectorRecIntoCell(r, makeVectorRec(1.0, -0.25, 2.5));
    EXPECT_TRUE(vectorRecsEqual(r, makeVectorRec(0, 0.75, 0.5)));
    // A coordinate just short of the far face counts as lying on the near one: 0.999995 is 5e-6
    // below 1 and becomes exactly 0.
    wrapVectorRecIntoCell(r, makeVectorRec(-1.0, 0.999995, 0.125));
    EXPECT_TRUE(vectorRecsEqual(r, makeVectorRec(0, 0, 0.125)));
}

TEST(VectorRoutines, PreferredMillerIndices) {
    // The criteria apply in a fixed order, and each row ties on those before the one named beside
    // it. The last row shows why the order matters: (-2,1,1) has one negative against two and
    // wins, although its signed h is the smaller.
    struct Case {
        IntVectorRec p, q, preferred;
    } cases[] = {
        {iv(0, 0, 1), iv(1, 1, 0), iv(0, 0, 1)},      // more zeros
        {iv(1, 1, 0), iv(2, 1, 0), iv(1, 1, 0)},      // smaller sum of magnitudes
        {iv(1, 0, 0), iv(0, 0, 1), iv(1, 0, 0)},      // larger |h|
        {iv(1, 1, 0), iv(1, 0, 1), iv(1, 1, 0)},      // larger |k|
        {iv(1, -1, 1), iv(-1, -1, -1), iv(1, -1, 1)}, // fewer negatives
        {iv(1, -1, 0), iv(-1, 1, 0), iv(1, -1, 0)},   // larger signed h
        {iv(0, 1, -1), iv(0, -1, 1), iv(0, 1, -1)},   // larger signed k
        {iv(2, -1, -1), iv(-2, 1, 1), iv(-2, 1, 1)},  // fewer negatives before signs
    };
    // Each pair is tried both ways round, so a routine that merely returned its first argument
    // would fail.
    for (const Case& c : cases) {
        EXPECT_TRUE(intVectorRecsEqual(preferredMillerIndices(c.p, c.q), c.preferred))
            << c.p.h << c.p.k << c.p.l;
        EXPECT_TRUE(intVectorRecsEqual(preferredMillerIndices(c.q, c.p), c.preferred))
            << c.q.h << c.q.k << c.q.l;
    }
    // A complete tie gives the first.
    IntVectorRec p = iv(1, 2, 3);
    EXPECT_TRUE(intVectorRecsEqual(preferredMillerIndices(p, iv(1, 2, 3)), p));
}

TEST(VectorRoutines, AnglesAndDistances) {
    EXPECT_EQ(angleBetweenVectors(makeVectorRec(1, 0, 0), makeVectorRec(-2, 0, 0)), 180.0);
    EXPECT_EQ(angleBetweenVectors(makeVectorRec(3, 0, 0), makeVectorRec(1, 0, 0)), 0.0);
    // A zero vector has no direction. The answer is then -999.9, which lies outside 0 … 180 and
    // cannot be mistaken for an angle, so callers have to test for it.
    EXPECT_EQ(angleBetweenVectors(zeroVectorRec(), makeVectorRec(1, 2, 3)), -999.9);
    EXPECT_EQ(angleBetweenVectors(makeVectorRec(1, 2, 3), zeroVectorRec()), -999.9);
    EXPECT_NEAR(angleBetweenVectors(makeVectorRec(1, 0, 0), makeVectorRec(1, 1, 0)), 45.0, 1e-9);
    // The tetrahedral angle, arccos(-1/3).
    EXPECT_NEAR(angleBetweenVectors(makeVectorRec(1, 1, 1), makeVectorRec(1, -1, -1)), 109.47122063449069,
                1e-9);

    // The first two arguments are points on the line and the third is the point measured. Here the
    // line is the x axis, and the distance is the root of 3² + 4², which is 5.
    EXPECT_DOUBLE_EQ(
        distanceFromPointToLine(makeVectorRec(0, 0, 0), makeVectorRec(2, 0, 0), makeVectorRec(1, 3, 4)), 5.0);
    EXPECT_DOUBLE_EQ(
        distanceFromPointToLine(makeVectorRec(1, 1, 1), makeVectorRec(2, 2, 2), makeVectorRec(1, 0, 0)),
        std::sqrt(2.0 / 3.0));
    // Two equal points define no line, and the result is NaN rather than 0.
    EXPECT_TRUE(
        std::isnan(distanceFromPointToLine(makeVectorRec(1, 1, 1), makeVectorRec(1, 1, 1), zeroVectorRec())));
}

TEST(VectorRoutines, VulgarFractions) {
    // The inputs are decimals rounded to a few places, so the match has a tolerance: 0.4170 still
    // reads as 5/12, which is 0.41667. Fractions written with ordinary digits carry a leading
    // blank, while those in special characters have none.
    struct Case {
        double f;
        const char* text;
    } cases[] = {
        {0.3333, "⅓"},     {0.675, " 27/40"}, {0.8, " 4/5"},   {0.1, " 1/10"},  {0.0833, "¹⁄₁₂"},
        {0.9167, "¹¹⁄₁₂"}, {0.5, "½"},        {0.6667, "⅔"},   {0.2224, "²⁄₉"}, {0.7770, "⁷⁄₉"},
        {0.125, "⅛"},      {0.4170, "⁵⁄₁₂"},  {0.8884, "⁸⁄₉"}, {0.25, "¼"},
    };
    for (const Case& c : cases) EXPECT_EQ(vulgarFractionStringForValue(c.f), c.text) << c.f;
}

TEST(VectorRoutines, VectorRecsInKeyedArchives) {
    struct Holder : platform::Archivable {
        VectorRec v = zeroVectorRec();
        std::string archiveClassName() const override { return "Holder"; }
        void encodeWithCoder(platform::KeyedArchiver& c) const override {
            encodeVectorRecForKey(c, "origin", v);
        }
    };
    // Decoding looks a class up by name, so this entry must carry the name that archiveClassName
    // returns.
    const platform::ArchiveClasses allowed{{"Holder", [](const platform::KeyedUnarchiver& c) {
                                                auto h = std::make_shared<Holder>();
                                                h->v = decodeVectorRecForKey(c, "origin");
                                                return std::shared_ptr<platform::Archivable>(h);
                                            }}};
    Holder h;
    // The value -1e-300 would become 0 in single precision, so this also shows that the archive
    // keeps full doubles.
    h.v = makeVectorRec(0.125, -1e-300, 7.5);
    auto back = platform::KeyedUnarchiver::unarchivedObject<Holder>(platform::KeyedArchiver::archivedData(h),
                                                                    allowed);
    ASSERT_TRUE(back);
    EXPECT_TRUE(vectorRecsEqual(back->v, h.v));

    // The keys are the name with ".x", ".y", ".z"; an absent one reads as 0.
    platform::Dictionary keys;
    keys["origin.x"] = platform::Value(1.5);
    keys["origin.z"] = platform::Value(-2.0);
    platform::KeyedUnarchiver coder(keys, allowed);
    EXPECT_TRUE(vectorRecsEqual(decodeVectorRecForKey(coder, "origin"), makeVectorRec(1.5, 0, -2)));
    EXPECT_TRUE(vectorRecsEqual(decodeVectorRecForKey(coder, "shift"), zeroVectorRec()));
}

TEST(TWReflectivity, ValuesCopiesAndArchive) {
    TWReflectivity d;
    EXPECT_EQ(d.ambient(), 0.75);
    EXPECT_EQ(d.diffuse(), 0.75);
    EXPECT_EQ(d.specular(), 1.0);
    EXPECT_EQ(d.focus(), 10);
    EXPECT_TRUE(TWReflectivity::supportsSecureCoding());

    TWReflectivity r(makeReflectivityRec(0.1, 0.2, 0.3, -4));
    EXPECT_EQ(r.focus(), -4);
    r.setFocus((std::int64_t{1} << 32) + 5);
    EXPECT_EQ(r.reflectivityRec().focus, 5); // narrowed to 32 bits
    EXPECT_EQ(r.reflectivityRec().specular, 0.3);

    auto c = r.copy();
    c->setAmbient(0.9);
    EXPECT_EQ(r.ambient(), 0.1);
    EXPECT_EQ(c->focus(), r.focus());

    const platform::ArchiveClasses allowed{TWReflectivity::archiveClass()};
    auto back = platform::KeyedUnarchiver::unarchivedObject<TWReflectivity>(
        platform::KeyedArchiver::archivedData(r), allowed);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ambient(), 0.1);
    EXPECT_EQ(back->diffuse(), 0.2);
    EXPECT_EQ(back->specular(), 0.3);
    EXPECT_EQ(back->focus(), r.focus());
    // A class missing from the allowed list is not decoded: the result is empty even though the
    // archive itself is good.
    EXPECT_FALSE(platform::KeyedUnarchiver::unarchivedObject<TWReflectivity>(
        platform::KeyedArchiver::archivedData(r), {}));
    // The keys it is read from.
    platform::Dictionary keys{{"ambient", platform::Value(0.5)}, {"focus", platform::Value(3LL)}};
    // A key that is absent reads as 0, not as the default of a new object, which would be 0.75 for
    // diffuse.
    TWReflectivity partial{platform::KeyedUnarchiver(keys, allowed)};
    EXPECT_EQ(partial.ambient(), 0.5);
    EXPECT_EQ(partial.diffuse(), 0.0);
    EXPECT_EQ(partial.focus(), 3);
}
