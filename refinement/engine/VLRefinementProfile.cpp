#include "refinement/engine/VLRefinementProfile.h"

#include "refinement/engine/EngineBasics.h"

#include <algorithm>
#include <cmath>
#include <new>

using velmora::kEngineTolerance;
using velmora::kPi;

std::unique_ptr<VLRefinementProfile> createRefinementProfile(int simulationType, int radiationType, int profileType,
                                                             double lambda, double minX, double maxX) {
    std::unique_ptr<VLRefinementProfile> profile(new (std::nothrow) VLRefinementProfile());
    if (!profile) return nullptr;
    profile->simulationType = simulationType;
    profile->radiationType = radiationType;
    profile->profileType = profileType;
    profile->lambda = lambda;
    profile->minX = minX;
    profile->maxX = maxX;
    if (profileType == VLRefinementProfileType::Lorentzian) {
        profile->LX = 0.005;
        profile->LY = 0.005;
    } else {
        profile->GU = 0.002;
        profile->GV = -0.002;
        profile->GW = 0.005;
    }
    profile->twoTheta = 90.0;
    profile->dtt1 = 1000.0;
    return profile;
}

void refinementProfileCopyBackground(const VLRefinementProfile& profile, double* out) {
    if (!out) return;
    std::copy(profile.background.begin(), profile.background.end(), out);
}

double refinementProfilePeakPosition(const VLRefinementProfile& profile, const VLRefinementReflexion& reflexion) {
    const double d = reflexion.dSpacing;
    if (profile.simulationType == 4) return (profile.dtt1 * d + profile.dtt2 * d * d + profile.Zero) * 0.001;
    const double lambda = reflexion.isSecondWavelength ? profile.lambda2 : profile.lambda;
    const double s = lambda * 0.5 / d;
    if (s < 1.0) return std::asin(s) * (360.0 / kPi) + profile.Zero;
    return 180.0 + profile.Zero;
}

namespace {

std::optional<double> positive(double d) {
    if (std::isfinite(d) && d > 0.0) return d;
    return std::nullopt;
}

// Root of dtt2 d² + dtt1 d + c = 0 with c = Zero − 1000 x.
std::optional<double> tofDSpacing(const VLRefinementProfile& profile, double x) {
    const double a = profile.dtt2;
    const double b = profile.dtt1;
    const double c = profile.Zero - 1000.0 * x;
    const bool aZero = std::fabs(a) < kEngineTolerance;
    const bool bZero = std::fabs(b) < kEngineTolerance;
    if (aZero && bZero) return std::nullopt;
    if (aZero) return positive(-c / b);
    if (bZero) {
        const double q = -c / a;
        if (q < 0.0) return std::nullopt;
        return positive(std::sqrt(q));
    }
    const double discriminant = b * b - 4.0 * a * c;
    if (discriminant < 0.0) return std::nullopt;
    const double root = std::sqrt(discriminant);
    // (√D − b) / 2a, written without cancellation when b > 0 (b is dtt1, the
    // leading term of every calibration).
    if (b > 0.0) return positive(-2.0 * c / (b + root));
    return positive((root - b) / (2.0 * a));
}

} // namespace

std::optional<double> refinementProfileDSpacingAtPosition(const VLRefinementProfile& profile, double x) {
    if (profile.simulationType == 4) return tofDSpacing(profile, x);
    const double twoTheta = x - profile.Zero;
    if (!(twoTheta > 0.0 && twoTheta <= 180.0)) return std::nullopt;
    return positive(profile.lambda * 0.5 / std::sin(twoTheta * (kPi / 360.0)));
}

bool refinementProfileDSpacingRange(const VLRefinementProfile& profile, double* dMin, double* dMax) {
    if (!dMin || !dMax) return false;
    const std::optional<double> a = refinementProfileDSpacingAtPosition(profile, profile.minX);
    const std::optional<double> b = refinementProfileDSpacingAtPosition(profile, profile.maxX);
    if (!a || !b) return false;
    *dMin = std::min(*a, *b);
    *dMax = std::max(*a, *b);
    return true;
}
