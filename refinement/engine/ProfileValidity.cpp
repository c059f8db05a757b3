/*
 * Decides whether the width parameters give a usable peak over the fitting range, by picking a
 * test from the profile type. A test returns a reason on failure and an empty value on success.
 * The constant-wavelength tests solve for the angles where the width crosses zero and compare them
 * with the ends of the range; the time-of-flight test evaluates the peak terms at one d-spacing in
 * the middle of it. The profile is read and not changed, and the reason goes back through the
 * message pointer.
 */
#include "refinement/engine/ProfileValidity.h"

#include "refinement/engine/ProfileFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

using velmora::kDegreesPerRadian;
using velmora::kEngineTolerance;
using velmora::kRadiansPerDegree;

namespace {

// The reason a test fails; none when it passes.
using Failure = std::optional<std::string>;

// Coefficients this small count as absent, which keeps the later divisions by U, V and LY away
// from zero.
bool isZero(double v) { return std::fabs(v) < kEngineTolerance; }

// A reason formatted into at most 100 bytes.
template <class... Args>
std::string reason(const char* format, Args... args) {
    char text[100];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// 2θ in degrees of a root of H² in tanθ, taken into 0 ..< 360.
double rootAngle(double root) {
    // atan gives −90° to 90°, so a negative root yields a negative 2θ: root −1 gives −90°,
    // returned as 270°.
    const double angle = 2.0 * std::atan(root) * kDegreesPerRadian;
    return angle < 0.0 ? angle + 360.0 : angle;
}

// The angles of two roots, ascending, both taken up by 360 when both are negative.
void rootAngles(double r1, double r2, double* a1, double* a2) {
    *a1 = 2.0 * std::atan(r1) * kDegreesPerRadian;
    *a2 = 2.0 * std::atan(r2) * kDegreesPerRadian;
    if (*a1 > *a2) std::swap(*a1, *a2);
    // Roots of opposite sign keep the negative angle: −1 and 1 are reported as −90° and 90°, while
    // −1 and −0.5 become 270.0° and 306.9°.
    if (*a1 < 0.0 && *a2 < 0.0) {
        *a1 += 360.0;
        *a2 += 360.0;
    }
}

// H² = GU t² + GV t + GW > 0 for every t = tanθ in the fitting range.
Failure gaussianTest(const VLRefinementProfile& p) {
    // tan rises steadily up to θ = 90°, so the two ends bound t over the range; the cap at 179.999
    // keeps the upper one finite and positive.
    const double t1 = p.minX <= 0.0 ? 0.0 : std::tan(0.5 * p.minX * kRadiansPerDegree);
    const double t2 = std::tan(0.5 * std::min(p.maxX, 179.999) * kRadiansPerDegree);
    const double U = p.GU, V = p.GV, W = p.GW;

    if (isZero(U) && isZero(V)) {
        if (isZero(W)) return "Zero Gaussian FWHM detected across entire fitting range!\n";
        if (W < 0.0) return "Imaginary Gaussian FWHM detected across entire fitting range!\n";
        return std::nullopt;
    }
    // A straight line in t with one zero at t0. With V > 0 it is negative below t0: V = 2, W = −1
    // gives t0 = 0.5, so a range starting at or below 53.1° fails.
    if (isZero(U)) {
        const double t0 = -W / V;
        if (V > 0.0 && t1 <= t0) return reason("Imaginary Gaussian FWHM detected below %.1lf˚!\n", rootAngle(t0));
        if (V < 0.0 && t2 >= t0) return reason("Imaginary Gaussian FWHM detected above %.1lf˚!", rootAngle(t0));
        return std::nullopt;
    }
    const double D = V * V - 4.0 * U * W;
    if (U > 0.0) {
        // A double root: H² touches zero at one angle and is positive elsewhere, so it matters
        // only inside the range.
        if (isZero(D)) {
            const double root = -V / (2.0 * U);
            if (root >= t1 && root <= t2) return reason("Zero Gaussian FWHM detected at %.1lf˚!", rootAngle(root));
            return std::nullopt;
        }
        if (D < 0.0) return std::nullopt;
        // An upward parabola is negative between its roots. U = 1, V = −3, W = 2 gives D = 1 and
        // roots 1 and 2, so a range that meets 90.0° to 126.9° fails.
        const double r1 = (-V - std::sqrt(D)) / (2.0 * U);
        const double r2 = (-V + std::sqrt(D)) / (2.0 * U);
        if (t2 < r1 || t1 > r2) return std::nullopt;
        double a1, a2;
        rootAngles(r1, r2, &a1, &a2);
        return reason("Imaginary Gaussian FWHM detected between %.1lf˚ and %.1lf˚!", a1, a2);
    }
    // With U < 0 the parabola is positive only between its roots, so a D of zero or below leaves
    // no positive width.
    if (isZero(D) || D < 0.0) return "Imaginary Gaussian FWHM detected across entire fitting range!\n";
    // Dividing by a negative U reverses the roots: U = −1, V = 3, W = −2 gives 2 from the minus
    // sign and 1 from the plus. The range must lie strictly between them.
    const double r1 = std::min((-V - std::sqrt(D)) / (2.0 * U), (-V + std::sqrt(D)) / (2.0 * U));
    const double r2 = std::max((-V - std::sqrt(D)) / (2.0 * U), (-V + std::sqrt(D)) / (2.0 * U));
    if (r1 < t1 && t2 < r2) return std::nullopt;
    double a1, a2;
    rootAngles(r1, r2, &a1, &a2);
    return reason("Imaginary Gaussian FWHM detected below %.1lf˚ and above %.1lf˚!", a1, a2);
}

// Γ cosθ = LX + LY sinθ ≥ 0 for every sinθ in the fitting range.
Failure lorentzianTest(const VLRefinementProfile& p) {
    const double s1 = p.minX <= 0.0 ? 0.0 : std::sin(0.5 * p.minX * kRadiansPerDegree);
    const double s2 = p.maxX >= 179.999 ? 0.9999999999619228 : std::sin(0.5 * p.maxX * kRadiansPerDegree);
    if (isZero(p.LY)) {
        if (isZero(p.LX)) return "Zero Lorentzian FWHM detected across entire fitting range!\n";
        if (p.LX < 0.0) return "Negative Lorentzian FWHM detected across entire fitting range!\n";
        return std::nullopt;
    }
    // LX = −0.1 and LY = 0.2 give s0 = 0.5, so the width is negative below 2θ = 60°. Touching the
    // root counts as failure: LX = 0 with LY > 0 needs a range that starts above 0.
    const double s0 = -p.LX / p.LY;
    // A root beyond ±1 lies outside every angle: the one printed is the nearest.
    const double angle = 2.0 * std::asin(std::clamp(s0, -1.0, 1.0)) * kDegreesPerRadian;
    if (p.LY > 0.0 && s0 >= s1) return reason("Negative Lorentzian FWHM detected below %.1lf!\n", angle);
    if (p.LY < 0.0 && s2 >= s0) return reason("Negative Lorentzian FWHM detected above %.1lf!\n", angle);
    return std::nullopt;
}

Failure gaussianTestReported(const VLRefinementProfile& p, bool report, const velmora::EngineDiagnosticSink& sink) {
    Failure failure = gaussianTest(p);
    if (failure && report && sink) {
        // %lf writes a huge value out digit by digit; snprintf cuts the line to fit the buffer.
        char line[400];
        std::snprintf(line, sizeof line, "Invalid Gaussian FWHM for U = %lf, V = %lf, W = %lf\n( %s )\n", p.GU, p.GV,
                      p.GW, failure->c_str());
        sink(line);
    }
    return failure;
}

const char* const kSigmaText = "Sigma is zero or negative!\nCheck sigma0, sigma1 and sigma2.\n";
const char* const kNormalisationText = "Normalization is zero or negative!\nCheck alpha and beta.\n";

Failure tofTest(const VLRefinementProfile& p) {
    double dMin = 0.0, dMax = 0.0;
    if (!refinementProfileDSpacingRange(p, &dMin, &dMax))
        return "No d-spacing in the fitting range!\nCheck the fitting range, dtt1, dtt2 and Zero.\n";
    VLRefinementReflexion reflexion;
    // One reflexion in the middle of the d range stands for the whole range, and its peak is
    // evaluated at its own position.
    reflexion.dSpacing = 0.5 * (dMin + dMax);
    reflexion.position = refinementProfilePeakPosition(p, reflexion);
    if (p.profileType == VLRefinementProfileType::TOFExponentialGaussian) {
        const velmora::TofPeakTerms terms = velmora::tofPeakTerms(p.profileType, reflexion.dSpacing, p);
        if (terms.sigma2 < kEngineTolerance) return kSigmaText;
        if (terms.N < kEngineTolerance) return kNormalisationText;
        return std::nullopt;
    }
    tofPseudoVoigtTerms terms;
    // The checks after a failed setup read the values it left in terms, so they depend on its
    // filling them before it returns; what remains at the end is a NaN in E1q.
    if (tofPseudoVoigtSetup(reflexion, p, &terms, reflexion.position)) return std::nullopt;
    if (terms.sigma2 < kEngineTolerance) return kSigmaText;
    if (terms.N < kEngineTolerance) return kNormalisationText;
    if (std::isnan(terms.E1p.real()) || std::isnan(terms.E1p.imag())) return "NaN detected! Check alpha and gamma.\n";
    return "NaN detected! Check beta and gamma.\n";
}

} // namespace

bool refinementProfileIsValid(const VLRefinementProfile* profile, std::string* message,
                              const velmora::EngineDiagnosticSink& diagnostics) {
    if (!profile) return false;
    const VLRefinementProfile& p = *profile;
    const bool report = message != nullptr;
    Failure failure;
    switch (p.profileType) {
    case VLRefinementProfileType::Gaussian: failure = gaussianTestReported(p, report, diagnostics); break;
    case VLRefinementProfileType::Lorentzian: failure = lorentzianTest(p); break;
    case VLRefinementProfileType::PseudoVoigt: {
        // One component may be absent, but not both. An absent one is skipped because its own test
        // would reject a zero width; with both present the Gaussian goes first and its reason is
        // the one reported.
        const bool noGaussian = isZero(p.GU) && isZero(p.GV) && isZero(p.GW);
        const bool noLorentzian = isZero(p.LX) && isZero(p.LY);
        if (noGaussian && noLorentzian)
            failure = "Zero Gaussian and Lorentzian FWHM across entire fitting range!\n";
        else if (noLorentzian)
            failure = gaussianTestReported(p, report, diagnostics);
        else if (noGaussian)
            failure = lorentzianTest(p);
        else if (!(failure = gaussianTestReported(p, report, diagnostics)))
            failure = lorentzianTest(p);
        break;
    }
    case VLRefinementProfileType::TOFExponentialGaussian:
    case VLRefinementProfileType::TOFExponentialPseudoVoigt:
        failure = tofTest(p);
        if (failure && report && diagnostics) diagnostics("Invalid TOF profile\n( " + *failure + " )\n");
        break;
    default: return false;
    }
    if (!failure) return true;
    if (message) *message = *failure;
    return false;
}
