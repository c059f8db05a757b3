#include "core/Constants.h"
#include "refinement/engine/ExponentialIntegral.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

namespace {

using Complex = std::complex<double>;

struct E1Case {
    Complex z;
    Complex e1;
};

// mpmath.e1 at 30 digits (tools/make_refinement_profile_references.py): on
// both sides of |z| = 5, of the wedge Re z < −2|Im z| about the cut, of
// |z| = 40 inside it, on the cut itself (upper side) and elsewhere.
const E1Case kE1Cases[] = {
    {{4.999, 0.0}, {0.0011496439895612946, 0.0}},
    {{3.534826799151551, 3.5348267991515505}, {-0.0024186546553573458, 0.0045064797530196266}},
    {{3.061004674468809e-16, 4.999}, {0.19008639185307286, -0.02067324947621679}},
    {{-3.5348267991515505, 3.534826799151551}, {6.305613145058519, 4.2308360198499475}},
    {{2.4995000000000003, -4.3292609935184085}, {0.0074942783555202765, -0.01267735127521775}},
    {{5.001, 0.0}, {0.0011469488100968488, 0.0}},
    {{3.5362410127139245, 3.536241012713924}, {-0.00240789028358768, 0.0045020053335494145}},
    {{3.062229321267957e-16, 5.001}, {0.1899729270218568, -0.021056819134832476}},
    {{-3.536241012713924, 3.5362410127139245}, {6.318287163051271, 4.225567814011337}},
    {{2.5005000000000006, -4.330993044325978}, {0.0075065261037186755, -0.012646887130639831}},
    {{-8.95, 4.47}, {590.1505856129174, -610.5131244113934}},
    {{-8.93, 4.47}, {580.2431386907753, -598.8936444297079}},
    {{-8.95, -4.47}, {590.1505856129174, 610.5131244113934}},
    {{-8.93, -4.47}, {580.2431386907753, 598.8936444297079}},
    {{-39.79021656946825, 3.9923383317066663}, {3589834896244444.0, -3331156342545654.0}},
    {{-39.81011665277381, 3.9943350000396025}, {3653314911193939.0, -3403672866360112.0}},
    {{-0.5, 0.0}, {-0.4542199048631736, -3.141592653589793}},
    {{-4.99, 0.0}, {-39.88963298614796, -3.141592653589793}},
    {{-5.01, 0.0}, {-40.48329235064751, -3.141592653589793}},
    {{-39.9, 0.0}, {-5479032048901894.0, -3.141592653589793}},
    {{-40.1, 0.0}, {-6657825191607100.0, -3.141592653589793}},
    {{-100.0, 0.0}, {-2.71555274485388e+41, -3.141592653589793}},
    {{10.0, 0.0}, {4.156968929685325e-06, 0.0}},
    {{50.0, 0.0}, {3.783264029550459e-24, 0.0}},
    {{700.0, 0.0}, {1.406518766234033e-307, 0.0}},
    {{100.0, 100.0}, {2.5363250485496788e-46, -6.462987931481184e-47}},
    {{1.0, 500.0}, {0.000341559261105549, 0.0006516635732495565}},
    {{1e-10, 0.0}, {22.448635265138925, 0.0}},
    {{0.001, 0.001}, {5.984966023689562, -0.7843986632863372}},
    {{-30.0, 20.0}, {-259335105914.16858, 157538078933.46057}},
    {{0.3, 0.9}, {-0.08469098594894521, -0.5031390630378216}},
    {{-6.0, 3.2}, {58.15700227406673, 35.28856912710289}},
};

double relativeError(Complex got, Complex want) { return std::abs(got - want) / std::abs(want); }

} // namespace

TEST(ComplexExponentialIntegral, AgreesWithAnIndependentEvaluationAcrossEveryBranch) {
    for (const E1Case& c : kE1Cases) {
        const Complex got = complexExponentialIntegral(c.z);
        // The series loses digits to cancellation just inside |z| = 5 on
        // the positive side, where E1 is small beside the terms.
        const double tolerance = std::abs(c.z) < 5.0 && c.z.real() > 0.0 ? 1e-11 : 1e-13;
        EXPECT_LT(relativeError(got, c.e1), tolerance) << c.z << " gave " << got << " for " << c.e1;
    }
}

TEST(ComplexExponentialIntegral, ZeroTheCutAndConjugates) {
    const Complex atZero = complexExponentialIntegral(Complex(0.0, 0.0));
    EXPECT_EQ(atZero.real(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(atZero.imag(), 0.0);
    // A negative zero imaginary part still gives the value of the upper side.
    for (double x : {-3.0, -60.0}) {
        const Complex upper = complexExponentialIntegral(Complex(x, 0.0));
        const Complex lower = complexExponentialIntegral(Complex(x, -0.0));
        EXPECT_EQ(upper, lower) << x;
        EXPECT_DOUBLE_EQ(upper.imag(), -velmora::kPi);
    }
    // Off the cut E1(z̄) = conj E1(z), on both sides of every switch.
    for (Complex z : {Complex(2.0, 3.0), Complex(-8.9, 4.47), Complex(-8.95, 4.47), Complex(30.0, -12.0)}) {
        const Complex a = complexExponentialIntegral(z);
        const Complex b = complexExponentialIntegral(std::conj(z));
        EXPECT_LT(std::abs(a - std::conj(b)), 1e-14 * std::abs(a)) << z;
    }
}

TEST(ComplexExponentialIntegral, ScaledFormStaysFiniteWhereTheFactorsDoNot) {
    // Where both factors are finite the product is e^z E1(z).
    for (Complex z : {Complex(0.3, 0.9), Complex(-6.0, 3.2), Complex(12.0, 1.0), Complex(-45.0, 0.0)}) {
        Complex e1, scaled;
        velmora::complexExponentialIntegralPair(z, &e1, &scaled);
        EXPECT_LT(relativeError(scaled, std::exp(z) * e1), 1e-13) << z;
        EXPECT_LT(relativeError(velmora::scaledComplexExponentialIntegral(z), scaled), 1e-15) << z;
    }
    // e^800 overflows and E1(800) underflows; their product is about 1/z by
    // the asymptotic series Σ (−1)ᵏ k!/zᵏ⁺¹.
    for (Complex z : {Complex(800.0, 0.0), Complex(900.0, 40.0), Complex(1e4, -3e3)}) {
        const Complex scaled = velmora::scaledComplexExponentialIntegral(z);
        Complex series = 0.0, term = 1.0 / z;
        for (int k = 0; k < 8; ++k) {
            series += term;
            term *= -static_cast<double>(k + 1) / z;
        }
        EXPECT_LT(relativeError(scaled, series), 1e-15) << z;
        const Complex e1 = complexExponentialIntegral(z);
        EXPECT_FALSE(std::isnan(e1.real()) || std::isnan(e1.imag())) << z;
    }
    // Far along the cut E1 overflows but the scaled form is finite.
    const Complex farOut = complexExponentialIntegral(Complex(-800.0, 1.0));
    EXPECT_FALSE(std::isnan(farOut.real()) || std::isnan(farOut.imag()));
    const Complex scaled = velmora::scaledComplexExponentialIntegral(Complex(-800.0, 1.0));
    EXPECT_TRUE(std::isfinite(scaled.real()) && std::isfinite(scaled.imag()));
}

// Two arguments side by side give the values of two single evaluations, to
// the last bit, whichever branch each takes.
TEST(ComplexExponentialIntegral, SideBySideEqualsOneAtATime) {
    const double imag = 0.7;
    const double reals[] = {-60.0, -39.0, -20.0, -4.9, -1.0, 0.0, 0.3, 4.0, 5.5, 12.0, 45.0, 900.0};
    for (double a : reals)
        for (double b : reals) {
            const Complex z0(a, imag), z1(b, imag);
            Complex s0, s1;
            velmora::scaledComplexExponentialIntegralOfTwo(z0, z1, std::cos(imag), std::sin(imag), &s0, &s1);
            EXPECT_EQ(s0, velmora::scaledComplexExponentialIntegral(z0)) << z0 << " beside " << z1;
            EXPECT_EQ(s1, velmora::scaledComplexExponentialIntegral(z1)) << z1 << " beside " << z0;
        }
}

TEST(ComplexExponentialIntegral, FourSideBySideEqualOneAtATime) {
    const double imag = -1.3;
    const double reals[] = {-70.0, -38.0, -6.0, -3.0, 0.5, 4.9, 5.2, 30.0, 750.0};
    for (double a : reals)
        for (double b : reals) {
            // four alike, and mixtures of branches
            const Complex zs[4] = {Complex(a, imag), Complex(a + 0.25, imag), Complex(b, imag), Complex(a - 0.5, imag)};
            Complex out[4];
            velmora::scaledComplexExponentialIntegralOfFour(zs, std::cos(imag), std::sin(imag), out);
            for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], velmora::scaledComplexExponentialIntegral(zs[k])) << zs[k];
        }
}
