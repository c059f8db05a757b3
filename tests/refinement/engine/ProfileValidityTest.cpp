/*
 * Checks the verdict and the exact explanatory text that refinementProfileIsValid gives for peak
 * widths over a fitting range. Two helpers build profiles, one from a table row of width
 * coefficients, the other from a fixed time-of-flight baseline that is expected to pass. The tests
 * alter such a profile, run the check and compare the returned flag, the message string and, in
 * one test, the lines sent to a diagnostic sink. An empty expected message stands for a valid
 * profile, so one table column drives both comparisons. The range limits matter as much as the
 * coefficients, because a bad width outside the range must not fail the profile.
 */
#include "refinement/engine/ProfileValidity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// The Gaussian terms form H² = GU t² + GV t + GW. The range is in 2θ degrees, so its limits are
// halved before the tangent is taken. With GU = 1, GV = −1, GW = 0.21 the roots are 0.3 and 0.7: a
// range ending at 100° reaches tan 50° = 1.19 and fails, while one ending at 30° stops at tan 15°
// = 0.268 and passes.
struct WidthCase {
    // 0 tests the Gaussian width, 1 the Lorentzian, 2 both. For type 2 a zero width is an error
    // only if both are zero, and the Gaussian message wins when both widths are bad.
    int type;
    double GU, GV, GW, LX, LY, minX, maxX;
    const char* message; // "" when valid
};

// Roots of H² in t = tanθ and their angles 2 atan t worked by hand:
// t = 0.1 → 11.4°, 0.5 → 53.1°, 0.3 → 33.4°, 0.7 → 70.0°, ±1 → ±90°, −2 → −126.9°.
const WidthCase kWidthCases[] = {
    // Gaussian: constant H².
    {0, 0, 0, 0.0, 0, 0, 10, 100, "Zero Gaussian FWHM detected across entire fitting range!\n"},
    {0, 0, 0, -0.001, 0, 0, 10, 100, "Imaginary Gaussian FWHM detected across entire fitting range!\n"},
    {0, 0, 0, 0.001, 0, 0, 10, 100, ""},
    // Linear H², root t = 0.1 (11.4°) against tan 5° = 0.087 and tan 6° = 0.105.
    {0, 0, 0.01, -0.001, 0, 0, 10, 100, "Imaginary Gaussian FWHM detected below 11.4˚!\n"},
    {0, 0, 0.01, -0.001, 0, 0, 12, 100, ""},
    // Falling H², root t = 0.5 (53.1°) against tan 50° and tan 25°.
    {0, 0, -0.01, 0.005, 0, 0, 10, 100, "Imaginary Gaussian FWHM detected above 53.1˚!"},
    {0, 0, -0.01, 0.005, 0, 0, 10, 50, ""},
    // GU > 0: a double root at t = 0.5, two roots 0.3 and 0.7, none.
    {0, 1, -1, 0.25, 0, 0, 10, 100, "Zero Gaussian FWHM detected at 53.1˚!"},
    {0, 1, -1, 0.25, 0, 0, 10, 50, ""},
    {0, 1, -1, 0.21, 0, 0, 10, 100, "Imaginary Gaussian FWHM detected between 33.4˚ and 70.0˚!"},
    {0, 1, -1, 0.21, 0, 0, 10, 30, ""},
    {0, 1, 3, 2, 0, 0, 10, 100, ""}, // both roots at negative t
    {0, 0.002, -0.002, 0.005, 0, 0, 10, 100, ""},
    // GU < 0: positive only between the roots −1 and 1.
    {0, -1, 0, 1, 0, 0, 10, 80, ""},
    {0, -1, 0, 1, 0, 0, 10, 100, "Imaginary Gaussian FWHM detected below -90.0˚ and above 90.0˚!"},
    {0, -1, -3, -2, 0, 0, 10, 100, "Imaginary Gaussian FWHM detected below 233.1˚ and above 270.0˚!"},
    {0, -1, 0, -1, 0, 0, 10, 100, "Imaginary Gaussian FWHM detected across entire fitting range!\n"},
    // The end of the range is taken as 179.999° at and beyond it.
    {0, 0, -0.01, 2000.0, 0, 0, 10, 180, ""},
    {0, 0, -0.01, 1000.0, 0, 0, 10, 180, "Imaginary Gaussian FWHM detected above 180.0˚!"},
    // Lorentzian: LX + LY sinθ ≥ 0.
    {1, 0, 0, 0, 0, 0, 10, 100, "Zero Lorentzian FWHM detected across entire fitting range!\n"},
    {1, 0, 0, 0, -0.01, 0, 10, 100, "Negative Lorentzian FWHM detected across entire fitting range!\n"},
    {1, 0, 0, 0, -0.01, 0.02, 10, 100, "Negative Lorentzian FWHM detected below 60.0!\n"},
    {1, 0, 0, 0, 0.01, -0.02, 10, 100, "Negative Lorentzian FWHM detected above 60.0!\n"},
    {1, 0, 0, 0, 0.01, -0.02, 10, 50, ""},
    {1, 0, 0, 0, -0.03, 0.02, 10, 100, "Negative Lorentzian FWHM detected below 180.0!\n"}, // root beyond sin = 1
    {1, 0, 0, 0, 0.005, 0.005, 10, 100, ""},
    // Pseudo-Voigt: which tests apply.
    {2, 0, 0, 0, 0, 0, 10, 100, "Zero Gaussian and Lorentzian FWHM across entire fitting range!\n"},
    {2, 0, 0, -0.001, 0, 0, 10, 100, "Imaginary Gaussian FWHM detected across entire fitting range!\n"},
    {2, 0, 0, 0, -0.01, 0.02, 10, 100, "Negative Lorentzian FWHM detected below 60.0!\n"},
    {2, 0, 0, -0.001, -0.01, 0.02, 10, 100, "Imaginary Gaussian FWHM detected across entire fitting range!\n"},
    {2, 0, 0, 0.001, -0.01, 0.02, 10, 100, "Negative Lorentzian FWHM detected below 60.0!\n"},
    {2, 0.002, -0.002, 0.005, 0.01, 0.01, 10, 100, ""},
};

// Sets only the five width coefficients; other fields stay as the factory left them. For LX =
// −0.01 and LY = 0.02 the Lorentzian width vanishes at sinθ = 0.5, so θ = 30° and the expected
// message names 60.0.
std::unique_ptr<VLRefinementProfile> constantWavelength(const WidthCase& c) {
    auto p = createRefinementProfile(1, 2, c.type, 1.5406, c.minX, c.maxX);
    p->GU = c.GU;
    p->GV = c.GV;
    p->GW = c.GW;
    p->LX = c.LX;
    p->LY = c.LY;
    return p;
}

// Baseline that must stay valid for types 3 and 4, since the failing cases change it in one
// respect and attribute the message to that change.
std::unique_ptr<VLRefinementProfile> timeOfFlight(int type) {
    auto p = createRefinementProfile(4, 3, type, 0.0, 2.0, 20.0);
    p->dtt1 = 5000.0;
    p->sigma0 = 10.0;
    p->sigma1 = 8.0;
    p->alpha0 = 0.1;
    p->alpha1 = 0.3;
    p->beta0 = 0.03;
    p->beta1 = 0.2;
    p->gamma0 = 2.0;
    return p;
}

} // namespace

TEST(ProfileValidity, ConstantWavelengthWidthsOverTheFittingRange) {
    for (const WidthCase& c : kWidthCases) {
        auto p = constantWavelength(c);
        std::string message;
        const bool valid = refinementProfileIsValid(p.get(), &message);
        EXPECT_EQ(valid, *c.message == '\0') << c.message;
        // The comparison is exact, so a trailing newline or degree sign present in some messages
        // and absent from others counts.
        EXPECT_EQ(message, c.message) << "type " << c.type << " U " << c.GU << " V " << c.GV << " W " << c.GW
                                      << " X " << c.LX << " Y " << c.LY << " range " << c.minX << " " << c.maxX;
        // A null message pointer must be accepted and must not alter the verdict.
        EXPECT_EQ(refinementProfileIsValid(p.get(), nullptr), valid);
    }
}

TEST(ProfileValidity, DiagnosticLinesOnlyWhenAMessageIsAskedFor) {
    std::vector<std::string> lines;
    // The sink captures the vector by reference, so lines accumulate across calls until cleared.
    const velmora::EngineDiagnosticSink sink = [&](const std::string& line) { lines.push_back(line); };
    auto p = constantWavelength({0, 0, 0, -0.001, 0, 0, 10, 100, ""});
    EXPECT_FALSE(refinementProfileIsValid(p.get(), nullptr, sink));
    EXPECT_TRUE(lines.empty());
    std::string message;
    EXPECT_FALSE(refinementProfileIsValid(p.get(), &message, sink));
    // Must stop the test on failure, because the next check indexes the first line.
    ASSERT_EQ(lines.size(), 1u);
    // The sink line embeds the returned message, whose own newline puts the closing bracket on a
    // new line; coefficients print with six decimals.
    EXPECT_EQ(lines[0], "Invalid Gaussian FWHM for U = 0.000000, V = 0.000000, W = -0.001000\n"
                        "( Imaginary Gaussian FWHM detected across entire fitting range!\n )\n");

    // The message string still holds the Gaussian text here; the expected line shows that the new
    // text replaces it.
    lines.clear();
    auto tof = timeOfFlight(3);
    tof->sigma0 = tof->sigma1 = 0.0;
    EXPECT_FALSE(refinementProfileIsValid(tof.get(), &message, sink));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Invalid TOF profile\n( Sigma is zero or negative!\nCheck sigma0, sigma1 and sigma2.\n )\n");
}

// Types 0 to 4 are used elsewhere in these tests; 5 and −1 fall on either side of them. The string
// starts empty and is checked after the last call.
TEST(ProfileValidity, NoProfileOrAnUnknownTypeIsInvalidWithoutAMessage) {
    std::string message;
    EXPECT_FALSE(refinementProfileIsValid(nullptr, &message));
    auto p = createRefinementProfile(1, 2, 5, 1.5406, 10, 100);
    EXPECT_FALSE(refinementProfileIsValid(p.get(), &message));
    p->profileType = -1;
    EXPECT_FALSE(refinementProfileIsValid(p.get(), &message));
    EXPECT_EQ(message, "");
}

TEST(ProfileValidity, TimeOfFlightWidthsAtTheMiddleOfTheRange) {
    // Being constexpr lets the lambdas below read these values without a capture, which they need
    // in order to convert to plain function pointers.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const struct {
        int type;
        // Edits the baseline in place before the check; an empty body tests the baseline itself.
        void (*change)(VLRefinementProfile&);
        const char* message;
    } cases[] = {
        {3, [](VLRefinementProfile&) {}, ""},
        {4, [](VLRefinementProfile&) {}, ""},
        {3, [](VLRefinementProfile& p) { p.sigma0 = p.sigma1 = 0.0; },
         "Sigma is zero or negative!\nCheck sigma0, sigma1 and sigma2.\n"},
        {4, [](VLRefinementProfile& p) { p.sigma0 = -100.0; }, "Sigma is zero or negative!\nCheck sigma0, sigma1 and sigma2.\n"},
        {3, [](VLRefinementProfile& p) { p.beta0 = p.beta1 = 0.0; }, "Normalization is zero or negative!\nCheck alpha and beta.\n"},
        // alpha1 = 0 leaves type 3 a rise from alpha0, type 4 none.
        {3, [](VLRefinementProfile& p) { p.alpha1 = 0.0; }, ""},
        {4, [](VLRefinementProfile& p) { p.alpha1 = 0.0; }, "Normalization is zero or negative!\nCheck alpha and beta.\n"},
        {4, [](VLRefinementProfile& p) { p.gamma0 = nan; }, "NaN detected! Check alpha and gamma.\n"},
        {4, [](VLRefinementProfile& p) { p.beta0 = infinity; }, "NaN detected! Check beta and gamma.\n"},
        {3, [](VLRefinementProfile& p) { p.dtt1 = p.dtt2 = 0.0; },
         "No d-spacing in the fitting range!\nCheck the fitting range, dtt1, dtt2 and Zero.\n"},
        {4, [](VLRefinementProfile& p) { p.Zero = 5000.0; },
         "No d-spacing in the fitting range!\nCheck the fitting range, dtt1, dtt2 and Zero.\n"},
    };
    for (const auto& c : cases) {
        // A fresh profile for each case keeps one case's change from leaking into the next.
        auto p = timeOfFlight(c.type);
        c.change(*p);
        std::string message;
        EXPECT_EQ(refinementProfileIsValid(p.get(), &message), *c.message == '\0') << c.message;
        EXPECT_EQ(message, c.message) << "type " << c.type;
    }
}
