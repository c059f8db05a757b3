#include "pattern/CrystalPipeline.h"

#include "crystal/VLCrystal.h"
#include "pattern/VLPlotSpecs.h"

#include <cmath>

namespace {

constexpr double kScherrer = 0.888;
constexpr double kStrainTwoTheta = 269.8425001872801;
constexpr double kStrainFactor = 1.17741002252;
constexpr double kDegToRad = 0.0174532925199;
constexpr double kRadToDeg = 57.2957795131;
constexpr double kPi = 3.141592653589793;

} // namespace

namespace VLCrystalPipeline {

bool diffractForPlot(VLCrystal& crystal, const VLPlotSpecs& plotSpecs, bool fastMode) {
    (void)crystal, (void)plotSpecs, (void)fastMode;
    return false;
}

void calculatePeakWidthsForPlot(VLCrystal& crystal, const VLPlotSpecs& plotSpecs) {
    for (VLReflexion& r : crystal.mutableRefs())
        r.halfWidth = peakBroadeningForPlot(crystal, plotSpecs, r.twoTheta);
}

double peakBroadeningForPlot(const VLCrystal& crystal, const VLPlotSpecs& p, double x) {
    const double W = p.instrumentalBroadeningAtX(x);
    const double size = crystal.particleSize();
    const double eps = crystal.strain();
    const double lambda = p.wavelength();
    const bool sized = size < 10000.0;
    double S = 0.0, E = 0.0;
    switch (p.axisType()) {
    case VLAxisType::TwoTheta: {
        const double theta = x * 0.5 * kDegToRad;
        if (sized) S = kScherrer / size * lambda * kRadToDeg / std::cos(theta);
        if (eps > 0.0) E = std::tan(theta) * eps * kStrainTwoTheta;
        break;
    }
    case VLAxisType::DSpacing:
        if (sized) S = kScherrer * x * x / size;
        if (eps > 0.0) E = x * eps;
        break;
    case VLAxisType::InverseDSpacing:
        S = kScherrer / size;
        E = x * eps * kStrainFactor;
        break;
    case VLAxisType::TimeOfFlight:
        if (sized) S = kScherrer * x * x / p.tofForDSpacing(size);
        if (eps > 0.0) E = x * eps;
        break;
    case VLAxisType::Energy:
        S = kScherrer * p.energyForDSpacing(size);
        E = x * eps * kStrainFactor;
        break;
    case VLAxisType::Q:
        S = kScherrer / size * 2.0 * kPi;
        E = x * eps * kStrainFactor;
        break;
    default:
        break;
    }
    double full = 0.0;
    switch (p.profileType()) {
    case VLProfileType::Lorentzian:
        full = W + S + E;
        break;
    case VLProfileType::Gaussian:
        full = std::sqrt(W * W + S * S + E * E);
        break;
    case VLProfileType::PseudoVoigt: {
        const double eta = p.eta();
        full = (1.0 - eta) * std::sqrt(W * W + S * S + E * E) + eta * (W + S + E);
        break;
    }
    default:
        break;
    }
    return full / 2.0;
}

} // namespace VLCrystalPipeline
