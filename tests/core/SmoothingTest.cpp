/*
 * Checks the nine-point Savitzky-Golay tables and filter and the triangular smoothing against
 * reference numbers and against polynomials whose filtered values are known exactly. The
 * integer-style weights are compared after division by their norms; the filter then runs on a
 * cubic and a quadratic, and the triangular smoothing on fixed samples for three radii and on
 * constants around its rejection rule. Both smoothers return results for full windows only, so
 * result 0 belongs to a point inside the input: point 4 for the nine-point filter, point r for
 * radius r. Expected values are therefore read at that offset.
 */
#include "core/Smoothing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using platform::Point;

namespace {

// Reference coefficients from scipy.signal.savgol_coeffs (use="dot"):
// savgol_coeffs(9, 2), savgol_coeffs(9, 3, deriv=1), and savgol_coeffs(9, 2,
// pos=0) and pos=8 for the quadratic at the ends of the window.
const double kScipySmoothing[9] = {-0.09090909090909088, 0.06060606060606053, 0.1688311688311686,
                                   0.23376623376623346,  0.2554112554112551,  0.23376623376623346,
                                   0.16883116883116858,  0.06060606060606048, -0.09090909090909086};
// These weights are odd about the centre, whose weight is 0, so a constant input has slope 0. They
// hold for points one unit apart; a different step has to be divided out.
const double kScipySlope[9] = {
    0.07239057239057226, -0.1195286195286194, -0.16245791245791216, -0.10606060606060583, 0.0,
    0.10606060606060586, 0.16245791245791216, 0.11952861952861937,  -0.07239057239057228};
// Read backwards, this list is the one for the last point up to rounding, which is why a single
// end norm can serve both tables.
const double kScipyFirstPoint[9] = {0.6606060606060691,   0.38181818181818644,   0.1636363636363658,
                                    0.006060606060606322, -0.09090909090909188,  -0.12727272727272876,
                                    -0.10303030303030425, -0.018181818181818465, 0.12727272727272895};
const double kScipyLastPoint[9] = {0.12727272727272865,  -0.018181818181818285, -0.1030303030303041,
                                   -0.12727272727272865, -0.09090909090909184,  0.006060606060606252,
                                   0.16363636363636558,  0.3818181818181863,    0.6606060606060679};

// y at x = 0 … 24 (10 × the first uniforms of the test's LCG with seed 7), and
// np.convolve(y, scipy.signal.windows.triang(2r + 1), "valid") / (r + 1).
const std::vector<double> kTriangleInput = {
    4.932122668392295,  9.55659538405286,  9.065758219926131,  2.727465113860169,  2.663794650567394,
    1.3842117956158007, 4.028854259954166, 3.2205868716692643, 9.813214368903036,  7.096145705719364,
    4.2054438758322235, 5.591442226830912, 1.939449611446955,  6.355081129850997,  2.2684501003119104,
    0.6323166299484784, 8.924088467839828, 1.5678578036495983, 0.8103754218646353, 9.599486139030248,
    9.600962216975674,  3.625330483268807, 6.272018208119524,  2.1521844830576065, 8.02100940483688};
// For r = 1 the weights are 1, 2, 1 over 4: (4.9321 + 2 · 9.5566 + 9.0658) / 4 = 8.2778, the first
// entry. A window spans 2r + 1 points, so 25 inputs leave 25 − 2r results: 23 here, 19 for r = 3
// and 17 for r = 4.
const std::vector<double> kTriangleR1 = {
    8.277767914106036, 7.603894234441324,  4.296120774553466,  2.3598165526526893, 2.3652681254382903,
    3.165626796798349, 5.0708105930489324, 7.485790328798675,  7.052737414043497,  5.274618921053681,
    4.331944485235251, 3.9563556448939545, 4.2295154928652146, 2.881074490105824,  3.114292957012174,
    5.012087842319433, 3.2175448742509154, 3.197023696602279,  7.402577479225201,  8.1066852640626,
    5.780910347908204, 4.580387845641366,  4.649349144767904};
const std::vector<double> kTriangleR3 = {
    4.808819397162814,  3.8722885341362625, 3.524366904619745,  4.044215118762016, 4.889906681394914,
    5.852956593862344,  5.877057476592794,  5.497845953949998,  4.986535469344803, 4.017101175236854,
    3.9763171069944634, 3.682648116856259,  3.4189115702851196, 4.025568467836742, 4.237990046184801,
    4.878205124896648,  5.950902545152379,  5.997695517592212,  5.903436829952377};
const std::vector<double> kTriangleR4 = {
    4.373968795164852,  4.2378598737673645, 4.356516670489592, 4.758786630850837, 5.343617954733466,
    5.506693978852297,  5.299368136548753,  4.8362679212012,   4.443970036818934, 4.088053970533667,
    3.6486750054910275, 3.6956453062134194, 4.244286520252248, 4.44767156526788,  4.854086698774203,
    5.535962423047699,  5.861457636404728};

// The index serves as x, so the x of an output point tells directly which input point it was
// centred on.
std::vector<Point> pointsFrom(const std::vector<double>& y) {
    std::vector<Point> p;
    for (std::size_t i = 0; i < y.size(); ++i) p.push_back({static_cast<double>(i), y[i]});
    return p;
}

} // namespace

TEST(Smoothing, SavitzkyGolayTablesMatchTheLeastSquaresCoefficients) {
    for (int k = 0; k < 9; ++k) {
        EXPECT_NEAR(velmora::kSavitzkyGolaySmoothing[k] / velmora::kSavitzkyGolaySmoothingNorm,
                    kScipySmoothing[k], 1e-14)
            << k;
        EXPECT_NEAR(velmora::kSavitzkyGolaySlope[k] / velmora::kSavitzkyGolaySlopeNorm, kScipySlope[k], 1e-14)
            << k;
        // The end-point references carry more rounding than the others: 0.6606060606060691 is
        // about 8.5e-15 away from 0.660606…, close to the 1e-14 allowed above, so the limit here
        // is 1e-13.
        EXPECT_NEAR(velmora::kSavitzkyGolayFirstPoint[k] / velmora::kSavitzkyGolayEndNorm,
                    kScipyFirstPoint[k], 1e-13)
            << k;
        EXPECT_NEAR(velmora::kSavitzkyGolayLastPoint[k] / velmora::kSavitzkyGolayEndNorm, kScipyLastPoint[k],
                    1e-13)
            << k;
    }
}

TEST(Smoothing, SavitzkyGolayFilterIsExactOnCubicsAndScalesTheSlopeByTheStep) {
    // A cubic is kept by the smoothing only up to its quadratic part, but its
    // slope is exact: y = 2 + 3u − u² + 0.5u³ at u = i (x = 0.25 i).
    std::vector<Point> p;
    for (int i = 0; i < 20; ++i) {
        const double u = i;
        p.push_back({0.25 * i, 2.0 + 3.0 * u - u * u + 0.5 * u * u * u});
    }
    // The count is the number of results, not of input points. Result i is centred on point i + 4
    // and its window ends at point i + 8, so 20 points allow 12 results.
    const std::size_t count = p.size() - 8;
    std::vector<velmora::SmoothedSlope> f(count);
    velmora::savitzkyGolay9(p.data(), count, 0.25, f.data());
    for (std::size_t i = 0; i < count; ++i) {
        // The formula below is the derivative by u; dividing by the step 0.25 turns it into the
        // derivative by x. For i = 0, u = 4 gives 3 − 8 + 24 = 19, and 19 / 0.25 = 76.
        const double u = static_cast<double>(i + 4);
        EXPECT_NEAR(f[i].slope, (3.0 - 2.0 * u + 1.5 * u * u) / 0.25, 1e-9) << i;
    }
    // A quadratic is smoothed exactly.
    for (auto& q : p) q.y = 1.0 - 2.0 * q.x + 4.0 * q.x * q.x;
    velmora::savitzkyGolay9(p.data(), count, 0.25, f.data());
    for (std::size_t i = 0; i < count; ++i) EXPECT_NEAR(f[i].value, p[i + 4].y, 1e-10) << i;
}

TEST(Smoothing, TriangularSmoothingMatchesATriangularWindow) {
    const std::vector<Point> in = pointsFrom(kTriangleInput);
    struct Case {
        long radius;
        const std::vector<double>* expected;
    };
    for (const Case& c : {Case{1, &kTriangleR1}, Case{3, &kTriangleR3}, Case{4, &kTriangleR4}}) {
        std::vector<Point> out;
        // Success and size are asserted, not just expected, because the loop below indexes both
        // the expected list and the input by the output size.
        ASSERT_TRUE(velmora::triangularSmoothing(in.data(), in.size(), c.radius, out));
        ASSERT_EQ(out.size(), c.expected->size());
        for (std::size_t j = 0; j < out.size(); ++j) {
            EXPECT_EQ(out[j].x, in[c.radius + j].x);
            EXPECT_NEAR(out[j].y, (*c.expected)[j], 1e-12) << "r " << c.radius << " j " << j;
        }
    }
}

TEST(Smoothing, TriangularSmoothingNeedsAUsableRadius) {
    std::vector<Point> nine, eleven;
    for (int i = 0; i < 9; ++i) nine.push_back({double(i), 5.0});
    // Eleven points would hold three windows of 2 · 4 + 1 = 9, yet radius 4 is refused below: the
    // limit is a third of the number of points in whole numbers, not whether a window fits. Nine
    // points and radius 3 sit exactly on that limit.
    for (int i = 0; i < 11; ++i) eleven.push_back({double(i), 5.0});
    std::vector<Point> out;
    // 9 points and r = 3: three points at the x of points 3, 4 and 5; a constant stays constant.
    ASSERT_TRUE(velmora::triangularSmoothing(nine.data(), nine.size(), 3, out));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].x, 3.0);
    EXPECT_EQ(out[2].x, 5.0);
    for (const Point& p : out) EXPECT_DOUBLE_EQ(p.y, 5.0);
    // 11 / 3 = 3 < 4; radius 0, negative, or no points.
    EXPECT_FALSE(velmora::triangularSmoothing(eleven.data(), eleven.size(), 4, out));
    // The vector still held the three points of the successful call, so this shows that a refusal
    // empties the output.
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(velmora::triangularSmoothing(eleven.data(), eleven.size(), 0, out));
    EXPECT_FALSE(velmora::triangularSmoothing(eleven.data(), eleven.size(), -2, out));
    // Only the first point is offered here: 1 / 3 = 0 in whole numbers, which is below radius 1.
    EXPECT_FALSE(velmora::triangularSmoothing(eleven.data(), 1, 1, out));
    EXPECT_FALSE(velmora::triangularSmoothing(nullptr, 0, 1, out));
}
