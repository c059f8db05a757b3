/*
 * Checks a reflexion as a plain value: the numbers derived from its indices, its comparisons and
 * merging, its label text, and its keyed access, observers and archive. Fields are mostly written
 * directly, then the derived value or text is compared with an exact expectation. Several tests
 * keep changing one object, so their later checks rely on the state left by earlier lines.
 */
#include "crystal/FormattedError.h"
#include "crystal/VLReflexion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// Fields other than the indices keep their defaults, so a test sets just the ones it depends on.
VLReflexion hkl(int h, int k, int l) {
    VLReflexion r;
    r.h = h;
    r.k = k;
    r.l = l;
    return r;
}

// The thin space separates single-digit indices; a label holding a two-digit index is expected
// with ordinary spaces instead.
const std::string kBar = "<bar>", kEndBar = "</bar>", kThin = "\u2009";

} // namespace

TEST(Reflexion, NewReflexionAndFourIndexView) {
    VLReflexion r;
    EXPECT_EQ(r.multiplicity, 1);
    EXPECT_TRUE(r.hasBlankIndices());
    EXPECT_EQ(r.dSpacing + r.twoTheta + r.intensity + r.halfWidth + r.lorentzPol, 0.0);

    r = hkl(1, 1, 3);
    // The third index is -(h + k) = -(1 + 1), and N is h² + k² + l² = 1 + 1 + 9.
    EXPECT_EQ(r.iValue(), -2);
    EXPECT_EQ(r.nValue(), 11);
    // The third index is derived, so setting it must leave h and k alone.
    r.setIValue(42);
    EXPECT_EQ(r.h, 1);
    EXPECT_EQ(r.k, 1);
    EXPECT_EQ(r.iValue(), -2);
    r.setHValue((1LL << 32) + 5); // truncated to 32 bits
    EXPECT_EQ(r.h, 5);
    // 46341² is 2147488281, just past INT_MAX, so even a single square needs 64-bit arithmetic.
    EXPECT_EQ(hkl(46341, -46341, 46341).nValue(), 3LL * 46341 * 46341); // beyond 32 bits
    // Each square fits in 64 bits but their sum, nearly 3 · 2^62, does not.
    EXPECT_EQ(hkl(INT_MAX, INT_MAX, INT_MIN).nValue(), LLONG_MAX);      // saturated, no overflow
}

TEST(Reflexion, IndexEditsThroughTheFourIndexViewAnnounceNAndI) {
    std::vector<VLReflexion> list(1, hkl(1, 0, 0));
    std::vector<std::string> heard;
    static const char ctx = 0;
    auto obs = list[0].addPropertyObserver({}, &ctx, [&](const platform::PropertyChange& c) {
        if (!c.prior) heard.push_back(c.key);
    });
    list.resize(100); // moved in memory: still the same reflexion, still watched
    // Both N and the third index depend on k, so observers of either must hear of this edit, after
    // kValue itself.
    list[0].setKValue(2);
    EXPECT_EQ(heard, (std::vector<std::string>{"kValue", "nValue", "iValue"}));
    heard.clear();
    list[0].k = 3; // a plain field write is not announced
    list[0].setValueForKey("l", platform::Value(4));
    EXPECT_TRUE(heard.empty());
    VLReflexion copy = list[0];
    copy.setHValue(7); // the copy has no observers of its own
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(copy.l, 4);
}

TEST(Reflexion, Ordering) {
    VLReflexion a = hkl(1, 1, 0), b = hkl(-1, -1, 0), c = hkl(0, 0, 2), d = hkl(1, 0, 0);
    // Signs do not count in this order, and it is not the order of N: (0 0 2) with N = 4 precedes
    // (1 0 0) with N = 1.
    EXPECT_EQ(a.compareByHKL(b), 0);
    EXPECT_EQ(c.compareByHKL(d), -1);
    EXPECT_EQ(d.compareByHKL(c), 1);
    a.dSpacing = 3.0;
    b.dSpacing = 2.0;
    EXPECT_EQ(a.compareByDSpacing(b), -1); // larger d first
    EXPECT_EQ(b.compareByDSpacing(a), 1);
    EXPECT_EQ(a.compareByDSpacing(a), 0);
    a.intensity = 1.0;
    b.intensity = 5.0;
    EXPECT_EQ(a.compareByIntensity(b), 1);
    // The key of |INT_MIN| is computed without overflow and taken modulo 2^32.
    EXPECT_EQ(hkl(INT_MIN, 0, 0).compareByHKL(hkl(INT_MIN, 0, 0)), 0);
}

TEST(Reflexion, MergeKeepsThePreferredTriple) {
    struct Case {
        VLReflexion a, b;
        int h, k, l;
    };
    // These cases fit one rule: the smaller |h| wins, then a positive index beats its negative,
    // with h decided before k and k before l. So (-1 2 -3) beats (-1 -2 3) on k, whatever l is.
    for (const Case& c :
         {Case{hkl(1, -1, 0), hkl(-1, 1, 0), 1, -1, 0}, Case{hkl(0, 1, 1), hkl(1, 0, 1), 0, 1, 1},
          Case{hkl(1, 1, -1), hkl(1, 1, 1), 1, 1, 1}, Case{hkl(2, 0, 0), hkl(0, 2, 0), 0, 2, 0},
          Case{hkl(-1, -2, 3), hkl(-1, 2, -3), -1, 2, -3}, Case{hkl(-1, 2, -3), hkl(-1, 2, 3), -1, 2, 3}}) {
        VLReflexion a = c.a;
        a.dSpacing = 1.5;
        a.mergeIndicesWith(c.b);
        EXPECT_EQ(a.h, c.h);
        EXPECT_EQ(a.k, c.k);
        EXPECT_EQ(a.l, c.l);
        EXPECT_EQ(a.dSpacing, 1.5);
    }
    VLReflexion a = hkl(1, 2, 3);
    EXPECT_TRUE(a.hasSameIndicesAs(hkl(1, 2, 3)));
    a.clearIndices();
    EXPECT_TRUE(a.hasBlankIndices());
}

TEST(Reflexion, Labels) {
    VLReflexion r = hkl(-1, 0, 2);
    EXPECT_EQ(r.labelWithHKL(), kBar + "1" + kEndBar + kThin + "0" + kThin + "2");
    EXPECT_EQ(hkl(10, 0, -12).labelWithHKL(), "10 0 " + kBar + "12" + kEndBar);
    EXPECT_EQ(FormattedError::stringWithHKIL(1, 1, -2, 0),
              "1" + kThin + "1" + kThin + kBar + "2" + kEndBar + kThin + "0");

    struct D {
        double d;
        const char* text;
    };
    // Decimals shrink as d grows; exactly 1.0 still belongs to the finer range and gets four,
    // whereas the two-theta label below gives 1.0 three.
    for (D c : {D{100.0, "100.0 \u00C5"}, D{10.0, "10.00 \u00C5"}, D{1.0, "1.0000 \u00C5"},
                D{1.5, "1.500 \u00C5"}}) {
        r.dSpacing = c.d;
        EXPECT_EQ(r.labelWithDSpacing(), c.text);
    }
    for (D c : {D{123.456, "123.5<XAxisUnits>"}, D{1.0, "1.000<XAxisUnits>"}, D{0.5, "0.5000<XAxisUnits>"}}) {
        r.twoTheta = c.d;
        EXPECT_EQ(r.labelWithTwoTheta(), c.text);
    }
    // The precision follows the unrounded fraction: 0.09999 is below 0.1, so it keeps one decimal
    // and rounds to 10.0%.
    for (D c : {D{0.1, "10%"}, D{0.09999, "10.0%"}, D{0.5, "50%"}, D{0.0123, "1.2%"}}) {
        r.relativeIntensity = c.d;
        EXPECT_EQ(r.labelWithRelativeIntensity(), c.text);
    }
}

TEST(Reflexion, DescriptionArchiveAndEmptyValues) {
    VLReflexion r = hkl(1, -2, 3);
    r.multiplicity = 12;
    r.dSpacing = 2.3456;
    r.twoTheta = 38.25;
    r.intensity = 1234.5;
    r.relativeIntensity = 0.5;
    // The phase is stored in radians and described in degrees, hence 90.0.
    r.phaseAngle = 3.14159265358979 / 2;
    r.fReal = 12.5;
    r.fImag = -0.25;
    r.lorentzPol = 7.5;
    r.halfWidth = 0.1;
    EXPECT_EQ(r.description(),
              "Reflexion:   1 -2  3  m: 12  d: 2.35  tth:   38.250  I: 1.234e+03  I/Imax: 50.0%  "
              "half-width:  0.10  phase:  90.0  f: { 1.25e+01,-2.50e-01}  Lp:  7.50  N: 14");

    auto back = platform::KeyedUnarchiver::unarchivedObject<VLReflexion>(
        platform::KeyedArchiver::archivedData(r), {VLReflexion::archiveClass()});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->description(), r.description());
    // The description rounds, so equal texts alone would not prove that the exact value survived.
    EXPECT_EQ(back->halfWidth, 0.1);

    // An empty value becomes zero, not the default multiplicity of 1; the derived N refuses it.
    EXPECT_TRUE(r.setNilValueForKey("multiplicity"));
    EXPECT_TRUE(r.setValueForKey("fImag", platform::Value()));
    EXPECT_EQ(r.multiplicity, 0);
    EXPECT_EQ(r.fImag, 0.0);
    EXPECT_FALSE(r.setNilValueForKey("nValue"));
    EXPECT_FALSE(r.setValueForKey("h", platform::Value("one")));
    // Still -(1 - 2) = 1, so the rejected text left h unchanged.
    EXPECT_EQ(r.valueForKey("iValue").toInt(), 1);
}
