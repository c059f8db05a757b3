#include "core/PeakProfiles.h"

#include "pattern/VLPlotSpecs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

namespace {

constexpr double kPi = 3.141592653589793;

// 0 to 180 in steps of 0.001.
void useFineGrid(VLPlotSpecs& p) {
    p.setXMinLimit(0.0);
    p.setXMaxLimit(180.0);
    p.setNumProfilePoints(180000);
}

std::vector<platform::Point> profileOf(const std::vector<ProfilePeak>& peaks, const VLPlotSpecs& p,
                                       ProfileOptions options = {}) {
    auto profile = computePeakProfile(peaks, p.instrument(), p.profileGrid(), options);
    EXPECT_TRUE(profile.has_value());
    return profile.value_or(std::vector<platform::Point>{});
}

double area(const std::vector<platform::Point>& profile, double from, double to, double dx) {
    double s = 0.0;
    for (const auto& q : profile)
        if (q.x >= from && q.x < to) s += q.y;
    return s * dx;
}

double braggTwoTheta(double d, double lambda) {
    return 2.0 * std::asin(lambda / (2.0 * d)) * 180.0 / kPi;
}

} // namespace

TEST(PeakProfiles, ShapesEncloseTheirStatedArea) {
    // Integrals over ±R on a fine grid against the closed forms of the truncated shapes.
    const double w = 0.05, R = 10.0, step = 1e-5, eta = 0.3;
    const double lorentzTail = 2.0 / kPi * std::atan(R / w); // the Lorentzian's share inside ±R
    const double gaussShare = std::erf(5.0 * std::sqrt(std::log(2.0)));
    struct Case {
        int type;
        double expected;
        double tolerance;
    } cases[] = {
        {VLProfileType::Delta, w, 1e-9},
        {VLProfileType::Lorentzian, lorentzTail, 1e-6},
        // The shape's constants carry seven digits.
        {VLProfileType::Gaussian, gaussShare, 1e-6},
        {VLProfileType::PseudoVoigt, eta * lorentzTail + (1 - eta) * gaussShare, 1e-6},
    };
    for (const Case& c : cases) {
        double s = 0.0;
        for (double x = -R + step / 2; x < R; x += step) s += profileShapeValue(c.type, x, 0.0, w, eta);
        EXPECT_NEAR(s * step, c.expected, c.tolerance) << c.type;
    }
    EXPECT_EQ(profileShapeValue(0, 0.0, 0.0, w, eta), 0.0);
    EXPECT_EQ(profileShapeValue(VLProfileType::Gaussian, 5 * w, 0.0, w, eta), 0.0);
    EXPECT_GT(profileShapeValue(VLProfileType::Gaussian, 4.999 * w, 0.0, w, eta), 0.0);
    EXPECT_EQ(profileWindowFactor(VLProfileType::Delta), 1.0);
    EXPECT_EQ(profileWindowFactor(VLProfileType::Lorentzian), 100.0);
    EXPECT_EQ(profileWindowFactor(VLProfileType::Gaussian), 5.0);
    EXPECT_EQ(profileWindowFactor(VLProfileType::PseudoVoigt), 100.0);
    EXPECT_EQ(profileWindowFactor(5), 0.0);
}

TEST(PeakProfiles, LonePeakOnTheGridHasItsIntensityAsArea) {
    VLPlotSpecs p;
    useFineGrid(p);
    const double dx = p.deltaX();
    const double w = 0.05, I = 7.0;
    const std::vector<ProfilePeak> peak{{90.0, 1.0, I, w}};
    // Lorentzian windows reach at least 180/18 = 10 on each side.
    const double lorentzShare = 2.0 / kPi * std::atan(10.0 / w);
    p.setProfileType(VLProfileType::Lorentzian);
    EXPECT_NEAR(area(profileOf(peak, p), 0, 180, dx), I * lorentzShare, 1e-4 * I);
    p.setProfileType(VLProfileType::Gaussian);
    EXPECT_NEAR(area(profileOf(peak, p), 0, 180, dx), I, 1e-6 * I);
    p.setProfileType(VLProfileType::PseudoVoigt);
    p.setEta(0.2);
    EXPECT_NEAR(area(profileOf(peak, p), 0, 180, dx), I * (0.2 * lorentzShare + 0.8), 1e-4 * I);

    // Outside fast mode a Lorentzian reaches 1/18 of the range; beyond it, nothing.
    p.setProfileType(VLProfileType::Lorentzian);
    auto lor = profileOf(peak, p);
    EXPECT_GT(lor[90000 + 9900].y, 0.0);
    EXPECT_EQ(lor[90000 + 10100].y, 0.0);
    EXPECT_EQ(lor[90000 - 10100].y, 0.0);
    // A Gaussian stops at 5 half widths.
    p.setProfileType(VLProfileType::Gaussian);
    auto gauss = profileOf(peak, p);
    EXPECT_GT(gauss[90000 + 249].y, 0.0);
    EXPECT_EQ(gauss[90000 + 251].y, 0.0);
}

TEST(PeakProfiles, DeltaPeaksAreTrianglesEighteenStepsWide) {
    VLPlotSpecs p;
    p.setXMinLimit(0.0);
    p.setXMaxLimit(100.0);
    p.setNumProfilePoints(1000); // steps of 0.1
    p.setProfileType(VLProfileType::Delta);
    const std::vector<ProfilePeak> peak{{50.0, 1.0, 3.0, 0.7}}; // the half width is not used
    auto full = profileOf(peak, p);
    for (int k = -10; k <= 10; ++k) {
        const double expected = std::abs(k) < 9 ? 3.0 * (1.0 - std::abs(k) / 9.0) : 0.0;
        EXPECT_NEAR(full[500 + k].y, expected, 1e-9) << k;
    }
    // Fast mode halves the window: nine grid points are evaluated, from the
    // truncated lower end up to the last index, which is left out.
    ProfileOptions fast;
    fast.fastMode = true;
    auto half = profileOf(peak, p, fast);
    const auto nonzero = std::count_if(half.begin(), half.end(), [](const auto& q) { return q.y != 0.0; });
    EXPECT_EQ(nonzero, 9);
    EXPECT_NEAR(half[495].y, 3.0 * 4.0 / 9.0, 1e-9);
    EXPECT_NEAR(half[503].y, 3.0 * 6.0 / 9.0, 1e-9);
    EXPECT_EQ(half[504].y, 0.0);
    // Fast mode leaves out peaks outside the visible range.
    p.setXMin(60.0);
    p.setXMax(80.0);
    half = profileOf(peak, p, fast);
    EXPECT_TRUE(std::all_of(half.begin(), half.end(), [](const auto& q) { return q.y == 0.0; }));
}

TEST(PeakProfiles, DoubletSplitsIntensityAtTheSecondWavelength) {
    VLPlotSpecs p;
    useFineGrid(p);
    p.setProfileType(VLProfileType::Gaussian);
    p.setMonochromatic(false);
    const double dx = p.deltaX();
    const double d = 2.0, I = 6.0, w = 0.01;
    const double x1 = braggTwoTheta(d, 1.5405), x2 = braggTwoTheta(d, 1.54434);
    ASSERT_NEAR(x2 - x1, 0.1192, 1e-4); // the lines are twelve half widths apart
    ASSERT_EQ(secondLinePosition(p.instrument(), d).has_value(), true);
    EXPECT_NEAR(*secondLinePosition(p.instrument(), d), x2, 1e-9);

    auto profile = profileOf({{x1, d, I, w}}, p);
    const double mid = (x1 + x2) / 2.0;
    EXPECT_NEAR(area(profile, x1 - 1, mid, dx), I * 2.0 / 3.0, 1e-6);
    EXPECT_NEAR(area(profile, mid, x2 + 1, dx), I * 1.0 / 3.0, 1e-6);
    auto peakAt = [&](double from, double to) {
        double best = -1, at = 0;
        for (const auto& q : profile)
            if (q.x >= from && q.x < to && q.y > best) best = q.y, at = q.x;
        return at;
    };
    EXPECT_NEAR(peakAt(x1 - 1, mid), x1, dx);
    EXPECT_NEAR(peakAt(mid, x2 + 1), x2, dx);

    // On the d axis the second line is where λ2 puts it when read with λ: d · λ / λ2.
    p.setAxisType(VLAxisType::DSpacing);
    EXPECT_NEAR(*secondLinePosition(p.instrument(), d), d * 1.5405 / 1.54434, 1e-12);
    p.setAxisType(VLAxisType::Q);
    EXPECT_NEAR(*secondLinePosition(p.instrument(), d), 2 * kPi * 1.54434 / (d * 1.5405), 1e-12);
    // No second wavelength on the time-of-flight and energy axes.
    for (int axis : {VLAxisType::TimeOfFlight, VLAxisType::Energy}) {
        p.setAxisType(axis);
        EXPECT_FALSE(secondLinePosition(p.instrument(), d).has_value()) << axis;
    }
    p.setAxisType(VLAxisType::TwoTheta);
    // λ2 / 2d above 1: the reflexion has one line with all of its intensity.
    EXPECT_FALSE(secondLinePosition(p.instrument(), 0.771).has_value());
    EXPECT_TRUE(secondLinePosition(p.instrument(), 0.7722).has_value());
    // Monochromatic, or another radiation: one line.
    p.setMonochromatic(true);
    EXPECT_FALSE(p.instrument().doubletApplies());
    p.setMonochromatic(false);
    p.setSimulationType(VLSimulationType::ConstantWavelengthNeutron);
    EXPECT_FALSE(p.instrument().doubletApplies());
    profile = profileOf({{x1, d, I, w}}, p);
    EXPECT_NEAR(area(profile, x1 - 1, mid, dx), I, 1e-6);
    EXPECT_EQ(area(profile, mid, x2 + 1, dx), 0.0);
}

TEST(PeakProfiles, OverlappingPeaksAddWhateverTheOrder) {
    VLPlotSpecs p;
    p.setXMinLimit(0.0);
    p.setXMaxLimit(100.0);
    p.setNumProfilePoints(20000);
    p.setProfileType(VLProfileType::PseudoVoigt);
    p.setMonochromatic(false);
    std::vector<ProfilePeak> peaks;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pos(5, 95), inten(0.1, 10), width(0.02, 0.3);
    for (int i = 0; i < 3000; ++i) {
        const double x = pos(rng);
        peaks.push_back({x, 1.5405 / (2 * std::sin(x * kPi / 360)), inten(rng), width(rng)});
    }
    std::sort(peaks.begin(), peaks.end(), [](auto& a, auto& b) { return a.position < b.position; });
    ProfileOptions serial;
    serial.parallel = false;
    auto one = profileOf(peaks, p, serial);
    auto many = profileOf(peaks, p);
    ASSERT_EQ(one.size(), many.size());
    for (std::size_t i = 0; i < one.size(); ++i) ASSERT_EQ(one[i].y, many[i].y) << i; // bit for bit

    // Shuffled peaks, and each peak alone summed by hand: the same up to rounding.
    std::shuffle(peaks.begin(), peaks.end(), rng);
    auto shuffled = profileOf(peaks, p);
    std::vector<double> byHand(one.size(), 0.0);
    for (std::size_t k = 0; k < 40; ++k) {
        auto alone = profileOf({peaks[k]}, p, serial);
        for (std::size_t i = 0; i < alone.size(); ++i) byHand[i] += alone[i].y;
    }
    auto first40 = profileOf(std::vector<ProfilePeak>(peaks.begin(), peaks.begin() + 40), p);
    for (std::size_t i = 0; i < one.size(); ++i) {
        ASSERT_NEAR(shuffled[i].y, one[i].y, 1e-9 * (1 + std::fabs(one[i].y))) << i;
        ASSERT_NEAR(first40[i].y, byHand[i], 1e-12 * (1 + std::fabs(byHand[i]))) << i;
    }
}

// The Lorentzian's far parts are summed as cubics on cells of the grid,
// within 1e-6 of each line's height; here against the sum of every point of
// every window, narrow lines (2 to 10 grid steps) and broad ones (up to 400),
// single lines and a pile of 400 (Lorentzian and pseudo-Voigt).
TEST(PeakProfiles, WindowsSummedInPartsAreTheFullWindowSums) {
    VLPlotSpecs p;
    p.setXMinLimit(0.0);
    p.setXMaxLimit(100.0);
    p.setNumProfilePoints(20001); // steps of 0.005
    p.setMonochromatic(true);
    const auto grid = p.profileGrid();
    const double x0 = grid.xMinLimit, dx = grid.deltaX();
    const auto n = static_cast<std::int64_t>(grid.points);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pos(-5, 105), inten(0.1, 10), narrow(0.01, 0.05), broad(0.05, 2.0);
    ProfileOptions options;
    options.minimumWindow = false;
    for (int type : {VLProfileType::Lorentzian, VLProfileType::PseudoVoigt})
        for (std::size_t count : {1u, 2u, 400u}) {
            p.setProfileType(type);
            const double eta = p.instrument().eta;
            std::vector<ProfilePeak> peaks;
            while (peaks.size() < count) {
                const double x = pos(rng), w = peaks.size() % 2 ? broad(rng) : narrow(rng);
                // Window ends well away from grid points, so that which points they take is clear.
                const double lo = (x - 100 * w - x0) / dx, hi = (x + 100 * w - x0) / dx;
                if (std::fabs(lo - std::nearbyint(lo)) < 1e-3 || std::fabs(hi - std::nearbyint(hi)) < 1e-3) continue;
                peaks.push_back({x, 1.0, inten(rng), w});
            }
            // Each window [first, last) of the grid: from the point at or below x0 − 100w to the one below x0 + 100w.
            std::vector<double> exact(static_cast<std::size_t>(n), 0.0), heights(exact.size(), 0.0);
            for (const ProfilePeak& q : peaks) {
                const auto first = std::max<std::int64_t>(0, std::int64_t(std::floor((q.position - 100 * q.halfWidth - x0) / dx)));
                const auto last = std::min<std::int64_t>(n - 1, std::int64_t(std::floor((q.position + 100 * q.halfWidth - x0) / dx)));
                const double height = q.intensity * profileShapeValue(type, q.position, q.position, q.halfWidth, eta);
                for (std::int64_t i = first; i < last; ++i) {
                    const double x = x0 + static_cast<double>(i) * dx;
                    exact[std::size_t(i)] += q.intensity * profileShapeValue(type, x, q.position, q.halfWidth, eta);
                    heights[std::size_t(i)] += height;
                }
            }
            const auto profile = profileOf(peaks, p, options);
            ASSERT_EQ(profile.size(), exact.size());
            double worst = 0.0;
            for (std::size_t i = 0; i < exact.size(); ++i) {
                const double error = std::fabs(profile[i].y - exact[i]);
                if (heights[i] > 0.0) worst = std::max(worst, error / heights[i]);
                ASSERT_LE(error, 1e-6 * heights[i] + 1e-12 * std::fabs(exact[i])) << type << " " << count << " " << i;
            }
            std::ostringstream text;
            text << worst;
            RecordProperty("worst error over height", text.str());
        }
}

TEST(PeakProfiles, GridEdgesAndBadInput) {
    VLPlotSpecs p;
    p.setXMinLimit(10.0);
    p.setXMaxLimit(20.0);
    p.setNumProfilePoints(100);
    p.setProfileType(VLProfileType::Gaussian);
    // A peak at the upper limit: the window stops before its last index.
    auto edge = profileOf({{20.0, 1.0, 1.0, 0.5}}, p);
    EXPECT_EQ(edge.back().y, 0.0);
    EXPECT_GT(edge[98].y, 0.0);
    EXPECT_EQ(edge.front().x, 10.0);
    // Peaks without a usable width or position add nothing; the grid stays.
    auto bad = profileOf({{15.0, 1.0, 1.0, 0.0}, {15.0, 1.0, 1.0, -1.0}, {NAN, 1.0, 1.0, 0.1}}, p);
    EXPECT_TRUE(std::all_of(bad.begin(), bad.end(), [](const auto& q) { return q.y == 0.0; }));
    EXPECT_EQ(bad.size(), 100u);
    // An unknown shape or an empty grid gives no profile.
    p.setProfileType(5);
    EXPECT_FALSE(computePeakProfile({{15.0, 1.0, 1.0, 0.1}}, p.instrument(), p.profileGrid(), {}).has_value());
    p.setProfileType(VLProfileType::Gaussian);
    p.setNumProfilePoints(0);
    EXPECT_FALSE(computePeakProfile({{15.0, 1.0, 1.0, 0.1}}, p.instrument(), p.profileGrid(), {}).has_value());
}
