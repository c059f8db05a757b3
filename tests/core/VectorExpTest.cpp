// The branch-free exponential of the vector loops against the exponential in
// extended precision (64-bit significand), which stands for the true value.
#include "core/VectorExp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// |v − eˣ| in units in the last place of the double nearest eˣ.
double ulpError(double x) {
    const long double exact = std::exp(static_cast<long double>(x));
    const double nearest = static_cast<double>(exact);
    const double ulp = std::nextafter(nearest, std::numeric_limits<double>::infinity()) - nearest;
    return static_cast<double>(std::fabs(static_cast<long double>(velmora::vectorExp(x)) - exact) / ulp);
}

} // namespace

// Within 2 units in the last place from −708 to 709: over the whole range,
// over the exponents of displacement factors and peak shapes (−60 … 0),
// and at the ends and the points where the reduction changes its integer.
TEST(VectorExp, IsWithinTwoUnitsInTheLastPlace) {
    std::mt19937_64 rng(20261216);
    std::uniform_real_distribution<double> whole(-708.0, 709.0), shapes(-60.0, 0.0);
    double worst = 0.0;
    for (int i = 0; i < 100000; ++i) worst = std::max({worst, ulpError(whole(rng)), ulpError(shapes(rng))});
    const double ln2 = 0.69314718055994530942;
    for (int n = -1020; n <= 1020; ++n)
        for (double x : {(n + 0.5) * ln2, std::nextafter((n + 0.5) * ln2, 0.0), n * ln2})
            if (x >= -708.0 && x <= 709.0) worst = std::max(worst, ulpError(x));
    for (double x : {-708.0, 709.0, -1e-300, 1e-300, 1e-9, -0.5, 0.5, 1.0})
        worst = std::max(worst, ulpError(x));
    EXPECT_LE(worst, 2.0);
}

TEST(VectorExp, EndsAndSpecialValues) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(velmora::vectorExp(0.0), 1.0);
    EXPECT_EQ(velmora::vectorExp(-0.0), 1.0);
    EXPECT_EQ(velmora::vectorExp(-708.5), 0.0);
    EXPECT_EQ(velmora::vectorExp(-inf), 0.0);
    EXPECT_EQ(velmora::vectorExp(709.5), inf);
    EXPECT_EQ(velmora::vectorExp(inf), inf);
    EXPECT_TRUE(std::isnan(velmora::vectorExp(std::numeric_limits<double>::quiet_NaN())));
}
