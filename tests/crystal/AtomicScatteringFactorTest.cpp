/*
 * Checks the scattering values that a VLAtomicScatteringFactor computes from its coefficient sets,
 * and how its fields behave under copying, archiving and access by key. A set contributes only
 * while its flag is on, so the numeric tests start from filledFactor, which fills the sets with
 * the flags off, and then switch on what they need. The methods take a spacing d, while the
 * formulas run in s = 1/(2d), and an infinite d stands for s = 0. The low set serves s up to and
 * including 2 and the high set serves larger s, except that a low X-ray set without a high one
 * serves the whole range.
 */
#include "crystal/VLAtomicScatteringFactor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// d for a given s = sin(theta)/lambda.
double dFor(double s) {
    // By Bragg's law sin(theta)/lambda is 1/(2d), so s = 2 gives d = 0.25. Do not call this for s
    // = 0; the tests pass kInfinity instead.
    return 0.5 / s;
}

const double kInfinity = std::numeric_limits<double>::infinity();

// A factor with made-up coefficients in every set, every flag off.
VLAtomicScatteringFactor filledFactor() {
    VLAtomicScatteringFactor f;
    f.setSymbol("Xx");
    // Four pairs of amplitude and decay, the first being 2.0 with 10.0, followed by the constant
    // term 0.25 at index 8.
    const double xLo[9] = {2.0, 10.0, 1.5, 3.0, 1.0, 0.5, 0.5, 40.0, 0.25};
    for (int i = 0; i < 9; ++i) f.setXLo(i, xLo[i]);
    const double xHi[4] = {1.0, -0.5, 0.02, -0.001};
    for (int i = 0; i < 4; ++i) f.setXHi(i, xHi[i]);
    // Even entries are amplitudes and odd ones decays, so eLo begins 0.1, 2, 0.3, 6. The high set
    // has half of each value, which makes a mix-up of the two sets visible.
    for (int i = 0; i < 10; ++i) {
        f.setELo(i, i % 2 == 0 ? 0.1 * (i + 1) : 2.0 * i);
        f.setEHi(i, i % 2 == 0 ? 0.05 * (i + 1) : 1.0 * i);
    }
    f.setB(-3.7);
    return f;
}

// The expected X-ray value for the low set, computed from the coefficients alone and without
// regard to flags or range.
double gaussianSum(const VLAtomicScatteringFactor& f, double s) {
    double sum = f.xLo(8);
    for (int i = 0; i < 8; i += 2) sum += f.xLo(i) * std::exp(-f.xLo(i + 1) * s * s);
    return sum;
}

} // namespace

TEST(AtomicScatteringFactor, NewFactorScattersNothingWhateverItsCoefficients) {
    VLAtomicScatteringFactor f;
    EXPECT_EQ(f.symbol(), "ZZ");
    EXPECT_FALSE(f.xNote() || f.eNote() || f.nNote());
    VLAtomicScatteringFactor g = filledFactor();
    // These spacings give s = 0, 0.25, 2 and 5, so both ranges and their border are covered.
    for (double d : {kInfinity, 2.0, 0.25, 0.1}) {
        EXPECT_EQ(f.xrayScatteringFactorForDSpacing(d), 0.0);
        EXPECT_EQ(g.xrayScatteringFactorForDSpacing(d), 0.0);
        EXPECT_EQ(g.electronScatteringAmplitudeForDSpacing(d), 0.0);
    }
    EXPECT_EQ(g.neutronScatteringLength(), 0.0);
    g.setHasB(true);
    EXPECT_EQ(g.neutronScatteringLength(), -3.7);
}

TEST(AtomicScatteringFactor, XRayRangesSwitchStrictlyAboveTwo) {
    VLAtomicScatteringFactor f = filledFactor();
    f.setHasXLo(true);
    // Low set only: the four Gaussians everywhere, also at s = 3.
    for (double s : {0.0, 0.5, 2.0, 3.0}) {
        double d = s == 0.0 ? kInfinity : dFor(s);
        EXPECT_NEAR(f.xrayScatteringFactorForDSpacing(d), gaussianSum(f, s), 1e-12) << s;
    }
    // At s = 0 each exponential is 1, which leaves the sum of the amplitudes and the constant,
    // 5.25.
    EXPECT_DOUBLE_EQ(f.xrayScatteringFactorForDSpacing(kInfinity), 2.0 + 1.5 + 1.0 + 0.5 + 0.25);

    f.setHasXHi(true);
    // Both 0.25 and the resulting s = 2 are exact in binary, so rounding cannot push this case
    // over the border.
    EXPECT_NEAR(f.xrayScatteringFactorForDSpacing(0.25), gaussianSum(f, 2.0), 1e-12); // s = 2 exactly: low
    const double s = 3.0;
    // The high set is the exponential of a cubic in s itself, not a sum of Gaussians in s². At s =
    // 3 the exponent is 1 - 1.5 + 0.18 - 0.027 = -0.347, which gives about 0.707.
    EXPECT_NEAR(f.xrayScatteringFactorForDSpacing(dFor(s)),
                std::exp(1.0 - 0.5 * s + 0.02 * s * s - 0.001 * s * s * s), 1e-12);

    f.setHasXLo(false); // high set only: 0 up to and including s = 2
    EXPECT_EQ(f.xrayScatteringFactorForDSpacing(0.25), 0.0);
    EXPECT_EQ(f.xrayScatteringFactorForDSpacing(1.0), 0.0);
    EXPECT_GT(f.xrayScatteringFactorForDSpacing(0.2), 0.0);
}

TEST(AtomicScatteringFactor, ElectronAmplitudePairsConsecutiveCoefficients) {
    VLAtomicScatteringFactor f = filledFactor();
    f.setHasELo(true);
    f.setHasEHi(true);
    // The expected amplitude: each even entry is weighted by a Gaussian whose decay is the entry
    // after it. Unlike the X-ray sum it has no constant term.
    auto sum = [&](bool high, double s) {
        double v = 0.0;
        for (int i = 0; i < 10; i += 2) {
            double a = high ? f.eHi(i) : f.eLo(i), b = high ? f.eHi(i + 1) : f.eLo(i + 1);
            v += a * std::exp(-b * s * s);
        }
        return v;
    };
    EXPECT_DOUBLE_EQ(f.electronScatteringAmplitudeForDSpacing(kInfinity), 0.1 + 0.3 + 0.5 + 0.7 + 0.9);
    EXPECT_NEAR(f.electronScatteringAmplitudeForDSpacing(1.0), sum(false, 0.5), 1e-15);
    EXPECT_NEAR(f.electronScatteringAmplitudeForDSpacing(0.25), sum(false, 2.0), 1e-15);
    EXPECT_NEAR(f.electronScatteringAmplitudeForDSpacing(dFor(2.5)), sum(true, 2.5), 1e-15);
    // The high set is still on but does not stand in for the missing low one: at d = 1, where s is
    // 0.5, the amplitude is 0.
    f.setHasELo(false);
    EXPECT_EQ(f.electronScatteringAmplitudeForDSpacing(1.0), 0.0);
}

TEST(AtomicScatteringFactor, CopyAndArchiveKeepEveryField) {
    VLAtomicScatteringFactor f = filledFactor();
    f.setHasXLo(true);
    f.setHasEHi(true);
    f.setHasB(true);
    f.setXNote(std::string("Waasmaier–Kirfel"));
    // This note is present but empty, which is a different state from eNote, which is left unset.
    f.setNNote(std::string(""));

    auto copy = f.copy();
    // Editing the original after the copy shows that the copy has its own note. The old text is
    // put back below because the loop compares both objects with f again.
    f.setXNote(std::string("changed"));
    EXPECT_EQ(*copy->xNote(), "Waasmaier–Kirfel");
    f.setXNote(std::string("Waasmaier–Kirfel"));

    auto archived = platform::KeyedArchiver::archivedData(f);
    auto back = platform::KeyedUnarchiver::unarchivedObject<VLAtomicScatteringFactor>(
        archived, {VLAtomicScatteringFactor::archiveClass()});
    ASSERT_TRUE(back);
    for (const auto& other : {copy, back}) {
        // Going through keys() means that a field added to that list is compared here without a
        // change to the test.
        for (const std::string& key : VLAtomicScatteringFactor::keys())
            EXPECT_EQ(other->valueForKey(key), f.valueForKey(key)) << key;
        for (double d : {kInfinity, 1.0, 0.25, 0.1})
            EXPECT_EQ(other->xrayScatteringFactorForDSpacing(d), f.xrayScatteringFactorForDSpacing(d));
        EXPECT_EQ(other->neutronScatteringLength(), -3.7);
    }
    // Missing keys decode as none, false and 0.
    platform::Dictionary empty;
    platform::ArchiveClasses none;
    VLAtomicScatteringFactor bare{platform::KeyedUnarchiver(empty, none)};
    EXPECT_FALSE(bare.hasXLo() || bare.xNote());
    EXPECT_EQ(bare.b(), 0.0);
}

TEST(AtomicScatteringFactor, KeyValueEditsAndEmptyValues) {
    VLAtomicScatteringFactor f = filledFactor();
    int announced = 0;
    static const char ctx = 0;
    auto obs = f.addPropertyObserver({"xLo3"}, &ctx, [&](const platform::PropertyChange& c) {
        // A change is announced before and after it happens; counting only the later call gives
        // one per edit.
        if (!c.prior) ++announced;
    });
    // xLo3 accepts an empty value and stores it as 0, as b and eLo9 do below, and observers are
    // told as for any other edit.
    EXPECT_TRUE(f.setNilValueForKey("xLo3"));
    EXPECT_EQ(f.xLo3(), 0.0);
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(f.setValueForKey("b", platform::Value()));
    EXPECT_EQ(f.b(), 0.0);
    EXPECT_TRUE(f.setNilValueForKey("eLo9"));
    EXPECT_EQ(f.eLo9(), 0.0);

    // An empty value for another field is refused and changes nothing.
    testing::internal::CaptureStderr();
    // The refusal is also reported on the error stream with the name of the key, which is why the
    // stream is captured around these calls.
    EXPECT_FALSE(f.setNilValueForKey("xHi0"));
    EXPECT_FALSE(f.setValueForKey("eHi2", platform::Value()));
    EXPECT_FALSE(f.setNilValueForKey("hasXLo"));
    EXPECT_FALSE(f.setNilValueForKey("noSuchKey"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("xHi0"), std::string::npos);
    EXPECT_EQ(f.xHi0(), 1.0);
    EXPECT_DOUBLE_EQ(f.eHi2(), 0.15);

    EXPECT_TRUE(f.setValueForKey("xLo0", platform::Value(7.5)));
    EXPECT_EQ(f.xLo0(), 7.5);
    EXPECT_TRUE(f.setValueForKey("hasELo", platform::Value(true)));
    EXPECT_TRUE(f.hasELo());
    EXPECT_TRUE(f.setValueForKey("eNote", platform::Value("note")));
    EXPECT_EQ(*f.eNote(), "note");
    // For a note an empty value is a proper one and means that there is none.
    EXPECT_TRUE(f.setValueForKey("eNote", platform::Value()));
    EXPECT_FALSE(f.eNote());
    // Text and NaN are both refused for a number, and the old value 10.0 must survive the
    // attempts.
    EXPECT_FALSE(f.setValueForKey("xLo1", platform::Value("text")));
    EXPECT_FALSE(f.setValueForKey("xLo1", platform::Value(std::nan(""))));
    EXPECT_FALSE(f.setValueForKey("nonsense", platform::Value(1.0)));
    EXPECT_EQ(f.xLo1(), 10.0);
}

TEST(AtomicScatteringFactor, DescriptionListsEverySetAndTheNotes) {
    VLAtomicScatteringFactor f;
    f.setSymbol("Fe");
    f.setXLo(0, 11.7695);
    f.setB(9.45);
    // The sets are listed although their flags are off, with two decimals, so 11.7695 prints as
    // 11.77. Without notes the text ends at b, with no note line.
    EXPECT_EQ(f.description(), "Fe:\n    fx [Lo] = 11.77 0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00"
                               "\n    fx [Hi] = 0.00 0.00 0.00 0.00"
                               "\n    fe [Lo] = 0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00"
                               "\n    fe [Hi] = 0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00"
                               "\n    b = 9.45");
    // The notes are set in reverse to show that their place in the text does not depend on the
    // order of setting. The empty one is left out together with its separator.
    f.setNNote(std::string("Sears"));
    f.setENote(std::string(""));
    f.setXNote(std::string("IT"));
    EXPECT_NE(f.description().find("\n    Note: IT; Sears; "), std::string::npos);
}
