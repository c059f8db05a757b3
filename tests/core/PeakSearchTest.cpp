#include "core/PeakSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using platform::Point;
using velmora::PeakFitOutcome;
using velmora::PeakFitReport;

namespace {

// Deterministic pseudo-noise: a 64-bit LCG, sums of 12 uniforms (σ = 1); the
// reference script draws the same numbers.
class Lcg {
public:
    explicit Lcg(std::uint64_t seed) : state_(seed) {}
    double uniform() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state_ >> 11) * 0x1.0p-53;
    }
    double normal() {
        double s = 0.0;
        for (int k = 0; k < 12; ++k) s += uniform();
        return s - 6.0;
    }

private:
    std::uint64_t state_;
};

struct PeakParameters {
    double x0, area, background, fwhm, eta;
};

VLDynamicMatrix parameterVector(const PeakParameters& p) {
    VLDynamicMatrix m = createDynamicMatrix(5, 1);
    m->data[0] = p.x0;
    m->data[1] = p.area;
    m->data[2] = p.background;
    m->data[3] = p.fwhm;
    m->data[4] = p.eta;
    return m;
}

std::vector<Point> peakData(const PeakParameters& p, double start, double step, int n) {
    VLDynamicMatrix v = parameterVector(p);
    std::vector<Point> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double x = start + i * step;
        out[static_cast<std::size_t>(i)] = {x, pseudoVoigtPeakValue(v.get(), x)};
    }
    return out;
}

// Flat 0 with triangular peaks (top h, neighbours h/2) at the given indexes.
std::vector<Point> trianglePeaks(int n, const std::vector<std::pair<int, double>>& peaks) {
    std::vector<Point> p(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) p[static_cast<std::size_t>(i)] = {static_cast<double>(i), 0.0};
    for (auto [at, h] : peaks) {
        p[static_cast<std::size_t>(at)].y = h;
        p[static_cast<std::size_t>(at - 1)].y = h / 2.0;
        p[static_cast<std::size_t>(at + 1)].y = h / 2.0;
    }
    return p;
}

std::vector<int> positions(const std::vector<PeakCandidateRec>& c, const std::vector<Point>& p) {
    std::vector<int> out;
    for (const auto& r : c) out.push_back(static_cast<int>(r.peakPoint - p.data()));
    return out;
}

} // namespace

// ---- candidates ---------------------------------------------------------------------------------

TEST(PeakCandidates, RefusedWithoutEnoughPointsOrRoom) {
    auto p = trianglePeaks(150, {{50, 3.0}});
    EXPECT_FALSE(findPeakCandidates(p.data(), 99, 5, 3));
    EXPECT_FALSE(findPeakCandidates(p.data(), 150, 0, 3));
    EXPECT_FALSE(findPeakCandidates(p.data(), 150, -1, 3));
    EXPECT_FALSE(findPeakCandidates(nullptr, 150, 5, 3));
    auto found = findPeakCandidates(p.data(), 100, 5, 3);
    ASSERT_TRUE(found);
    EXPECT_EQ(positions(*found, p), std::vector<int>{50});
}

TEST(PeakCandidates, KeepsTheMostProminentInAscendingPosition) {
    // Prominences 5, 1, 4, 2, 3 in that order; room for 3.
    auto p = trianglePeaks(150, {{20, 5.0}, {40, 1.0}, {60, 4.0}, {80, 2.0}, {100, 3.0}});
    auto found = findPeakCandidates(p.data(), 150, 3, 3);
    ASSERT_TRUE(found);
    EXPECT_EQ(positions(*found, p), (std::vector<int>{20, 60, 100}));
    EXPECT_EQ((*found)[0].height, 5.0);
    EXPECT_EQ((*found)[1].height, 4.0);
    EXPECT_EQ((*found)[2].height, 3.0);
    for (const auto& c : *found) {
        EXPECT_EQ(c.base, 0.0);
        EXPECT_EQ(c.windowStart, nullptr);
        EXPECT_EQ(c.windowCount, 0);
    }
    // Room for all: in scan order, trimmed.
    auto all = findPeakCandidates(p.data(), 150, 10, 3);
    ASSERT_TRUE(all);
    EXPECT_EQ(positions(*all, p), (std::vector<int>{20, 40, 60, 80, 100}));
}

TEST(PeakCandidates, IgnoresTheEdgesAndHoldsAFlatTopAtItsFirstPoint) {
    // Peaks within the first and last 10 points are never found.
    auto p = trianglePeaks(150, {{6, 9.0}, {50, 2.0}, {143, 9.0}});
    auto found = findPeakCandidates(p.data(), 150, 5, 3);
    ASSERT_TRUE(found);
    EXPECT_EQ(positions(*found, p), std::vector<int>{50});
    // A plateau: the candidate stays at its first point.
    for (int i = 70; i <= 74; ++i) p[static_cast<std::size_t>(i)].y = 4.0;
    found = findPeakCandidates(p.data(), 150, 5, 3);
    ASSERT_TRUE(found);
    EXPECT_EQ(positions(*found, p), (std::vector<int>{50, 70}));
}

TEST(PeakCandidates, ConfirmsOnlyAfterTheSeparationAndDropsAFallingStart) {
    // A peak at 50 falling slowly to 0 at 70: with separation 3 the peak is
    // judged at 54; the next candidate starts on the falling slope at 55 and,
    // being no higher than the point before it, is dropped when judged.
    std::vector<Point> p(150);
    for (int i = 0; i < 150; ++i) p[static_cast<std::size_t>(i)] = {double(i), 0.0};
    for (int i = 45; i <= 70; ++i)
        p[static_cast<std::size_t>(i)].y = i <= 50 ? 10.0 * (i - 44) : 60.0 - 3.0 * (i - 50);
    auto found = findPeakCandidates(p.data(), 150, 5, 3);
    ASSERT_TRUE(found);
    EXPECT_EQ(positions(*found, p), std::vector<int>{50});
    // The candidate started afresh at 45 (y = 10, the scan restarts every 5
    // points on the flat): its base is 10.
    EXPECT_EQ((*found)[0].base, 10.0);
    EXPECT_EQ((*found)[0].height, 50.0);
    // With a separation longer than the scan the candidate is never judged.
    found = findPeakCandidates(p.data(), 150, 5, 200);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->empty());
}

// ---- the model ----------------------------------------------------------------------------------------

TEST(PeakModel, DerivativeTableMatchesFiniteDifferences) {
    const PeakParameters base{30.0, 7.0, 2.0, 0.3, 0.35};
    VLDynamicMatrix p = parameterVector(base);
    ASSERT_EQ(peakDerivativeTable[5], nullptr);
    for (double x : {29.5, 29.85, 30.0, 30.07, 30.6}) {
        for (int k = 0; k < 5; ++k) {
            VLDynamicMatrix up = parameterVector(base), down = parameterVector(base);
            const double h = 1e-6 * std::max(1.0, std::fabs(base.x0 * (k == 0)));
            up->data[k] += h;
            down->data[k] -= h;
            const double numeric =
                (pseudoVoigtPeakValue(up.get(), x) - pseudoVoigtPeakValue(down.get(), x)) / (2.0 * h);
            const double analytic = peakDerivativeTable[k](p.get(), x);
            EXPECT_NEAR(analytic, numeric, 1e-5 * (1.0 + std::fabs(numeric))) << "x " << x << " p" << k;
        }
    }
    // The peak's height above B is I (eta 2/(π w) + (1 − eta)(2/w) √(ln 2/π)).
    const double height =
        7.0 * (0.35 * 2.0 / (M_PI * 0.3) + 0.65 * 2.0 / 0.3 * std::sqrt(std::log(2.0) / M_PI));
    EXPECT_NEAR(pseudoVoigtPeakValue(p.get(), 30.0) - 2.0, height, 1e-12);
    // Half the height at half the width from the centre.
    EXPECT_NEAR(pseudoVoigtPeakValue(p.get(), 30.15) - 2.0, height / 2.0, 1e-12);
}

TEST(PeakModel, JacobianAndResultRefuseWrongShapes) {
    VLDynamicMatrix p = parameterVector({1.0, 1.0, 0.0, 0.1, 0.5});
    std::vector<Point> pts{{0.9, 0}, {0.95, 0}, {1.0, 0}, {1.05, 0}, {1.1, 0}};
    PeakCandidateRec c;
    c.windowStart = pts.data();
    c.windowCount = 5;
    VLDynamicMatrix j = createDynamicMatrix(5, 5);
    fillPeakJacobian(j.get(), p.get(), c);
    EXPECT_EQ(j->row[2][2], 1.0);
    EXPECT_NEAR(j->row[4][4], peakDerivativeWrtEta(p.get(), 1.1), 1e-15);
    VLDynamicMatrix wrong = createDynamicMatrix(4, 5);
    fillPeakJacobian(wrong.get(), p.get(), c);
    EXPECT_EQ(wrong->row[0][2], 0.0);
    VLDynamicMatrix row = createDynamicMatrix(1, 5);
    fillPeakJacobian(j.get(), row.get(), c);

    double a, b, d, e, f;
    EXPECT_TRUE(getPeakFitResult(p.get(), &a, &b, &d, &e, &f));
    EXPECT_EQ(a, 1.0);
    EXPECT_EQ(e, 0.1);
    EXPECT_FALSE(getPeakFitResult(row.get(), &a, &b, &d, &e, &f));
    EXPECT_FALSE(getPeakFitResult(p.get(), &a, nullptr, &d, &e, &f));
    EXPECT_EQ(pseudoVoigtPeakValue(row.get(), 1.0), 0.0);
}

// ---- the fit ----------------------------------------------------------------------------------------

TEST(PeakFit, RecoversNoiseFreePeaksExactly) {
    for (const PeakParameters& truth :
         {PeakParameters{21.0037, 3.0, 40.0, 0.07, 0.25}, PeakParameters{5.5, 0.8, 0.0, 0.034, 1.0},
          PeakParameters{70.013, 150.0, 12.0, 0.3, 0.0}}) {
        const double step = truth.fwhm / 3.5;
        auto p = peakData(truth, truth.x0 - 60.3 * step, step, 150);
        auto found = findPeakCandidates(p.data(), 150, 1, 5);
        ASSERT_TRUE(found);
        ASSERT_EQ(found->size(), 1u);
        PeakFitReport report;
        VLDynamicMatrix fit = fitPseudoVoigtPeak((*found)[0], &report);
        ASSERT_TRUE(fit) << static_cast<int>(report.outcome);
        EXPECT_EQ(report.outcome, PeakFitOutcome::Converged);
        EXPECT_LE(report.iterations, 12);
        EXPECT_NEAR(fit->data[0], truth.x0, 1e-7 * truth.fwhm);
        EXPECT_NEAR(fit->data[1], truth.area, 1e-6 * truth.area);
        EXPECT_NEAR(fit->data[2], truth.background, 1e-6 * (truth.area / truth.fwhm));
        EXPECT_NEAR(fit->data[3], truth.fwhm, 1e-6 * truth.fwhm);
        EXPECT_NEAR(fit->data[4], truth.eta, 1e-5);
    }
}

TEST(PeakFit, NoisyPeaksAgreeWithScipyAndRecoverTheTruth) {
    // Each case: 201 points from `start` in steps of `step`, the peak plus
    // sigma × the LCG's noise. Reference: scipy.optimize.curve_fit of the
    // same model on the same fit window (the lowest point among the nine on
    // either side of the highest), with its estimated standard deviations.
    struct Case {
        std::uint64_t seed;
        double start, step;
        PeakParameters truth;
        double sigma;
        int windowCount;
        double scipy[5], esd[5];
    };
    const Case cases[] = {
        {11,
         20.0,
         0.02,
         {21.0037, 3.0, 40.0, 0.070, 0.25},
         0.3,
         19,
         {21.00371463892451, 3.010516900593993, 40.06399368114013, 0.069206515170889, 0.2969570686901064},
         {0.00020526363171364834, 0.08068075420100963, 0.16711578388622714, 0.0006079058842275935,
          0.06043875033139915}},
        {12,
         20.0,
         0.02,
         {20.9962, 5.0, 15.0, 0.075, 0.50},
         0.4,
         19,
         {20.996042917404846, 4.8641245184873885, 15.2441562759798, 0.07443306616877242, 0.44027200455938115},
         {0.0002947984794632818, 0.1758504023817751, 0.3518570503194145, 0.0009156543780708616,
          0.074611920868627}},
        {13,
         35.0,
         0.05,
         {37.0151, 12.0, 100.0, 0.160, 0.75},
         0.5,
         19,
         {37.01609027805121, 12.229585740367789, 99.86385969945023, 0.16078258165642362, 0.7883887845823667},
         {0.0004290419696436188, 0.21127519396992653, 0.1825979000325812, 0.0015746717260225526,
          0.031684351072113204}},
        {14,
         5.0,
         0.01,
         {5.5021, 0.8, 5.0, 0.034, 0.10},
         0.2,
         17,
         {5.501982518200843, 0.7751847618751269, 5.14120306446901, 0.034763520933042795,
          -0.01589218268394031},
         {0.00011359687152310919, 0.030293918394149497, 0.13178632166573578, 0.00031363449263228574,
          0.09734664831186238}},
    };
    for (const Case& c : cases) {
        Lcg noise(c.seed);
        auto p = peakData(c.truth, c.start, c.step, 201);
        for (Point& q : p) q.y += c.sigma * noise.normal();
        auto found = findPeakCandidates(p.data(), 201, 1, 10);
        ASSERT_TRUE(found);
        ASSERT_EQ(found->size(), 1u);
        PeakFitReport report;
        VLDynamicMatrix fit = fitPseudoVoigtPeak((*found)[0], &report);
        ASSERT_TRUE(fit) << "seed " << c.seed << " outcome " << static_cast<int>(report.outcome);
        EXPECT_EQ(report.windowCount, c.windowCount) << c.seed;
        const double truth[5] = {c.truth.x0, c.truth.area, c.truth.background, c.truth.fwhm, c.truth.eta};
        for (int k = 0; k < 5; ++k) {
            // The same least-squares minimum as scipy's …
            EXPECT_NEAR(fit->data[k], c.scipy[k], 0.02 * c.esd[k]) << "seed " << c.seed << " p" << k;
            // … and the generating value within three standard deviations.
            EXPECT_NEAR(fit->data[k], truth[k], 3.0 * c.esd[k]) << "seed " << c.seed << " p" << k;
        }
    }
}

TEST(PeakFit, FailsWithoutAPeakOrAWindow) {
    PeakFitReport report;
    PeakCandidateRec none;
    EXPECT_FALSE(fitPseudoVoigtPeak(none, &report));
    EXPECT_EQ(report.outcome, PeakFitOutcome::NoPeak);

    auto p = peakData({50.0, 1.0, 0.0, 0.5, 0.5}, 45.0, 0.1, 101);
    PeakCandidateRec c{nullptr, p.data() + 50, 0, 0.0, 0.0, p.data(), 101};
    EXPECT_FALSE(fitPseudoVoigtPeak(c, &report));
    EXPECT_EQ(report.outcome, PeakFitOutcome::NoPeak);

    // Minima right beside the peak cut the window to 3 points.
    c.height = 1.0;
    p[49].y = -5.0;
    p[51].y = -5.0;
    EXPECT_FALSE(fitPseudoVoigtPeak(c, &report));
    EXPECT_EQ(report.outcome, PeakFitOutcome::WindowTooSmall);
    EXPECT_EQ(report.windowCount, 3);

    // A peak at the buffer's edge reads nothing outside it.
    auto q = peakData({50.0, 1.0, 0.0, 0.5, 0.5}, 50.0, 0.1, 101);
    PeakCandidateRec edge{nullptr, q.data(), 0, 0.0, q[0].y, q.data(), 101};
    fitPseudoVoigtPeak(edge, &report);
    EXPECT_LE(report.windowCount, 10);
}
