/*
 * Feeds synthetic point series to autoBackgroundFromPoints and checks both the returned curve and
 * the filled-in report. The series come from a known function sampled on an even grid, in some
 * tests with seeded noise added, so the true baseline is known and each run sees the same numbers.
 * Accepted input is judged by how close the curve lies to that baseline. Refused input is judged
 * by the false result together with the outcome that names the reason.
 */
#include "core/AutoBackground.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using platform::Point;
using velmora::AutoBackgroundOutcome;
using velmora::AutoBackgroundReport;

namespace {

// Deterministic pseudo-noise: a 64-bit LCG, sums of 12 uniforms (σ = 1).
class Lcg {
public:
    explicit Lcg(std::uint64_t seed) : state_(seed) {}
    double uniform() {
        // Unsigned arithmetic wraps modulo 2^64, which serves as the generator's modulus.
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        // Dropping 11 bits leaves 53, as many as a double holds exactly, so scaling by 2^-53 gives
        // a value in [0, 1) that never rounds up to 1.
        return static_cast<double>(state_ >> 11) * 0x1.0p-53;
    }
    // Each uniform has mean 1/2 and variance 1/12, so twelve of them have mean 6 and variance 1.
    // Subtracting 6 centres the sum, and no result falls outside [-6, 6].
    double normal() {
        double s = 0.0;
        for (int k = 0; k < 12; ++k) s += uniform();
        return s - 6.0;
    }

private:
    std::uint64_t state_;
};

// At x = x0 ± fwhm/2, u² is 1/4 and the exponent is -ln 2, which gives exactly half the height.
double gaussianPeak(double x, double x0, double height, double fwhm) {
    const double u = (x - x0) / fwhm;
    return height * std::exp(-4.0 * std::log(2.0) * u * u);
}

template <class F>
std::vector<Point> sampled(int n, double x0, double step, F f) {
    std::vector<Point> p(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        // Computed from the index rather than by repeated addition, so rounding errors do not
        // build up along the grid.
        const double x = x0 + i * step;
        p[static_cast<std::size_t>(i)] = {x, f(x)};
    }
    return p;
}

} // namespace

TEST(AutoBackground, NeedsTwoHundredPoints) {
    auto flat = [](double) { return 3.0; };
    AutoBackgroundReport report;
    // 199 and 200 points pin the limit from both sides: the reported window goes from 4, refused,
    // to 5, accepted.
    auto p199 = sampled(199, 0.0, 0.1, flat);
    EXPECT_FALSE(autoBackgroundFromPoints(p199.data(), 199, &report));
    EXPECT_EQ(report.outcome, AutoBackgroundOutcome::WindowTooSmall);
    EXPECT_EQ(report.window, 4);
    // Far below the limit the outcome changes to TooFewPoints, which null data also gets even with
    // a count of 500.
    auto p99 = sampled(99, 0.0, 0.1, flat);
    EXPECT_FALSE(autoBackgroundFromPoints(p99.data(), 99, &report));
    EXPECT_EQ(report.outcome, AutoBackgroundOutcome::TooFewPoints);
    EXPECT_FALSE(autoBackgroundFromPoints(nullptr, 500, &report));
    EXPECT_EQ(report.outcome, AutoBackgroundOutcome::TooFewPoints);

    // 200 points: W = 5 and at most M = 40 nodes; one value per point, at its x.
    auto p200 = sampled(200, 10.0, 0.1, [](double x) {
        return 50.0 + gaussianPeak(x, 14.0, 400.0, 0.3) + gaussianPeak(x, 21.0, 250.0, 0.3);
    });
    auto bg = autoBackgroundFromPoints(p200.data(), 200, &report);
    ASSERT_TRUE(bg);
    EXPECT_EQ(report.outcome, AutoBackgroundOutcome::Made);
    EXPECT_EQ(report.window, 5);
    EXPECT_EQ(report.nodeLimit, 40);
    EXPECT_LE(report.nodes, 40);
    EXPECT_GE(report.nodes, 4);
    EXPECT_FALSE(report.detrended);
    ASSERT_EQ(bg->size(), 200u);
    // Exact comparison, because the background has to carry the x values of the data unchanged.
    for (std::size_t i = 0; i < bg->size(); ++i) EXPECT_EQ((*bg)[i].x, p200[i].x);
    // Beyond the reach of the filter's window from the peaks, the baseline.
    for (std::size_t i = 0; i < bg->size(); ++i) {
        // 25 lies 4 units, or 40 grid steps, past the last peak at 21, where the peak's own
        // contribution is practically zero and 50 is the true level.
        if (p200[i].x > 25.0) {
            EXPECT_NEAR((*bg)[i].y, 50.0, 0.05) << p200[i].x;
        }
    }
}

TEST(AutoBackground, FindsACurvedBaselineUnderNoisyPeaks) {
    // 2000 points from x = 0 to 20 over a quadratic baseline with six peaks
    // and noise of σ = 2.
    auto baseline = [](double x) { return 200.0 + 15.0 * x - 0.6 * x * x; };
    const double peaks[] = {3.0, 5.5, 8.0, 11.0, 14.5, 17.0};
    std::vector<Point> data = sampled(2000, 0.0, 0.01, [&](double x) {
        double y = baseline(x);
        for (double x0 : peaks) y += gaussianPeak(x, x0, 300.0, 0.12);
        return y;
    });
    Lcg noise(3);
    // Noise goes on after sampling, so baseline() stays the noise-free reference for the
    // comparison below.
    for (Point& q : data) q.y += 2.0 * noise.normal();
    AutoBackgroundReport report;
    auto bg = autoBackgroundFromPoints(data.data(), static_cast<int>(data.size()), &report);
    ASSERT_TRUE(bg);
    EXPECT_EQ(report.outcome, AutoBackgroundOutcome::Made);
    double worst = 0.0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        // This check has to come before std::max, which would keep the old worst when the new
        // value is NaN and so hide it.
        ASSERT_TRUE(std::isfinite((*bg)[i].y));
        bool nearPeak = false;
        // 0.5 is more than four peak widths of 0.12, so only points practically free of peak
        // signal count towards worst.
        for (double x0 : peaks) nearPeak = nearPeak || std::fabs(data[i].x - x0) < 0.5;
        if (!nearPeak) worst = std::max(worst, std::fabs((*bg)[i].y - baseline(data[i].x)));
    }
    // The nodes sit on the lowest flat points, a little below the mean line.
    EXPECT_LT(worst, 6.0);
}

TEST(AutoBackground, FlatAndStraightDataAreTheirOwnBackground) {
    struct Case {
        const char* name;
        double slope;
        double level;
    };
    for (const Case& c : {Case{"flat", 0.0, 7.0}, Case{"zero", 0.0, 0.0}, Case{"rising", 0.5, 3.0},
                          Case{"falling", -2.0, 900.0}}) {
        auto p = sampled(400, 5.0, 0.05, [&](double x) { return c.level + c.slope * x; });
        AutoBackgroundReport report;
        auto bg = autoBackgroundFromPoints(p.data(), 400, &report);
        ASSERT_TRUE(bg) << c.name;
        // Flat and all-zero data count as detrended too, not just the sloping lines, while the
        // peaked 200-point series above does not.
        EXPECT_TRUE(report.detrended) << c.name;
        // The tolerance grows with the value, and the added 1 keeps it at 1e-9 for the all-zero
        // case. At y = 890 it is about 9e-7.
        for (std::size_t i = 0; i < p.size(); ++i)
            EXPECT_NEAR((*bg)[i].y, p[i].y, 1e-9 * (1.0 + std::fabs(p[i].y))) << c.name << " " << i;
    }
    // A noisy straight line: a background along the line, smoother than the data.
    Lcg noise(5);
    auto line = [](double x) { return 40.0 + 3.0 * x; };
    auto p = sampled(1000, 0.0, 0.02, line);
    for (Point& q : p) q.y += 0.5 * noise.normal();
    // The report argument may be left out.
    auto bg = autoBackgroundFromPoints(p.data(), 1000);
    ASSERT_TRUE(bg);
    // 1.0 is twice the noise σ of 0.5. A mere copy of the 1000 noisy points would be expected to
    // miss it dozens of times, so passing takes real smoothing.
    for (std::size_t i = 0; i < p.size(); ++i) EXPECT_NEAR((*bg)[i].y, line(p[i].x), 1.0) << i;
}

TEST(AutoBackground, DegenerateDataGiveNoBackgroundAndNoNaN) {
    AutoBackgroundReport report;
    // Every x equal: no step.
    std::vector<Point> same(300, Point{2.0, 1.0});
    EXPECT_FALSE(autoBackgroundFromPoints(same.data(), 300, &report));
    EXPECT_EQ(report.outcome, AutoBackgroundOutcome::NoStep);
    // Descending x: no step either.
    auto down = sampled(300, 10.0, -0.01, [](double) { return 1.0; });
    EXPECT_FALSE(autoBackgroundFromPoints(down.data(), 300, &report));
    EXPECT_EQ(report.outcome, AutoBackgroundOutcome::NoStep);
    // A value that is not a number.
    auto p = sampled(300, 0.0, 0.1, [](double) { return 1.0; });
    p[150].y = std::nan("");
    EXPECT_FALSE(autoBackgroundFromPoints(p.data(), 300, &report));
    EXPECT_EQ(report.outcome, AutoBackgroundOutcome::NotFinite);
    // Repeated x inside the data: the nodes still ascend, the result is finite.
    auto steps = sampled(400, 0.0, 0.1, [](double x) { return 10.0 + gaussianPeak(x, 20.0, 50.0, 0.4); });
    // Each odd point takes the x of the one before it but keeps its own y, so x runs 0, 0, 0.2,
    // 0.2 and so on.
    for (std::size_t i = 0; i + 1 < steps.size(); i += 2) steps[i + 1].x = steps[i].x;
    auto bg = autoBackgroundFromPoints(steps.data(), 400, &report);
    ASSERT_TRUE(bg);
    for (const Point& q : *bg) EXPECT_TRUE(std::isfinite(q.y));
}

TEST(AutoBackground, DataThatAreNotFiniteAreRefused) {
    // One value that is not finite anywhere in the data, the top of a peak
    // (which the steepest-slope search would pass over) included.
    const double notANumber = std::nan(""), infinity = HUGE_VAL;
    struct Case {
        const char* name;
        std::size_t index;
        bool onX;
        double value;
    };
    // Index 200 is x = 20, the centre of the peak. An infinite last x still ascends, so a test of
    // order alone would let it through.
    const Case cases[] = {
        {"NaN at the peak top", 200, false, notANumber},
        {"NaN at the first point", 0, false, notANumber},
        {"NaN at the last point", 399, false, notANumber},
        {"+inf in y", 120, false, infinity},
        {"-inf in y", 300, false, -infinity},
        {"NaN in x", 50, true, notANumber},
        {"+inf as the last x", 399, true, infinity},
    };
    for (const Case& c : cases) {
        // Fresh data for each case, so exactly one value is bad at a time.
        auto p = sampled(400, 0.0, 0.1, [](double x) { return 10.0 + gaussianPeak(x, 20.0, 50.0, 0.4); });
        (c.onX ? p[c.index].x : p[c.index].y) = c.value;
        AutoBackgroundReport report;
        EXPECT_FALSE(autoBackgroundFromPoints(p.data(), 400, &report)) << c.name;
        EXPECT_EQ(report.outcome, AutoBackgroundOutcome::NotFinite) << c.name;
    }
}
