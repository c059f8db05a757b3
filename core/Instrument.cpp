/*
 * Converts between d-spacing and the plot axes and works out peak widths on them. Two plain
 * conversions, one each way, carry the formulas; the variants returning an optional add range
 * checks, and width conversion sends the two edges of a peak through them. The half width of a
 * peak then joins the instrument's width with size and strain terms in units of the current axis.
 * Time of flight and energy use stored factors that start at 0, so calculateConversionFactors must
 * run before those axes are used and again after a change of angle or flight path.
 */
#include "core/Instrument.h"

#include "core/Constants.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

constexpr double kNeutronFlightTime = 0.2527776; // ms per metre of path and Å of wavelength
constexpr double kHalfHC = 6.19921;              // keV·Å
constexpr double kRadToDeg2 = 114.5915590262;    // 360/π: 2·asin(...) in degrees
constexpr double kReferenceD = 3.0;              // Å, the d-spacing widths are converted about
constexpr double kScherrer = 0.888;
constexpr double kStrainTwoTheta = 269.8425001872801;
constexpr double kStrainReciprocal = 1.17741002252;
constexpr double kDegrees = 180.0 / kPi;

bool isKnownAxis(int axis) {
    // A range test: any code between these two counts as an axis, so the numbering of the axis
    // codes matters here.
    return axis >= VLAxisType::TwoTheta && axis <= VLAxisType::Q;
}

} // namespace

double Instrument::tofFactorForGeometry(double distance, double theta) {
    // Bragg's law gives a wavelength of 2 d sin θ, and flight time is proportional to path times
    // wavelength. The default 100 m and 1.57 rad give about 50.56 ms per Å.
    return 2.0 * distance * kNeutronFlightTime * std::sin(theta);
}

double Instrument::energyFactorForGeometry(double theta) {
    // From E = hc / (2 d sin θ): the default angle gives about 88.9 keV·Å, so d = 3 Å lies near
    // 29.6 keV.
    return kHalfHC / std::sin(theta);
}

void Instrument::calculateConversionFactors() {
    dSpacingToTOF = tofFactorForGeometry(distanceTOF, thetaTOF);
    invDSpacingToEnergy = energyFactorForGeometry(thetaEDX);
}

bool Instrument::isPhysical(std::string* message) const {
    // The finite test also rejects the infinite energy factor of a zero angle. Factors are worked
    // out afresh here, so a pass says nothing about the stored ones.
    auto positive = [](double v) { return std::isfinite(v) && v > 0.0; };
    const char* problem = nullptr;
    switch (simulationType) {
    case VLSimulationType::EnergyDispersiveXRay:
        if (!positive(energyFactorForGeometry(thetaEDX))) problem = "The detector angle of the energy-dispersive experiment must lie between 0 and 180 degrees.";
        break;
    case VLSimulationType::TimeOfFlightNeutron:
        if (!positive(tofFactorForGeometry(distanceTOF, thetaTOF)))
            problem = "The flight path and detector angle of the time-of-flight experiment must be positive.";
        break;
    case VLSimulationType::ConstantWavelengthXRay:
    case VLSimulationType::ConstantWavelengthNeutron:
    case VLSimulationType::ConstantWavelengthElectron:
        if (!positive(wavelength())) problem = "The wavelength must be a positive number.";
        break;
    default:
        problem = "The kind of experiment is not known.";
        break;
    }
    if (problem && message) *message = problem;
    return problem == nullptr;
}

int Instrument::radiationType() const {
    switch (simulationType) {
    case VLSimulationType::ConstantWavelengthXRay:
    case VLSimulationType::EnergyDispersiveXRay:
        return VLRadiationType::XRays;
    case VLSimulationType::ConstantWavelengthNeutron:
    case VLSimulationType::TimeOfFlightNeutron:
        return VLRadiationType::Neutrons;
    case VLSimulationType::ConstantWavelengthElectron:
        return VLRadiationType::Electrons;
    default:
        return 0;
    }
}

double Instrument::wavelength() const {
    return simulationType == VLSimulationType::ConstantWavelengthElectron ? lambdaTEM : lambda;
}

bool isWavelengthAxis(int axis) {
    return axis == VLAxisType::TwoTheta || axis == VLAxisType::DSpacing || axis == VLAxisType::InverseDSpacing ||
           axis == VLAxisType::Q;
}

double twoThetaForDSpacing(double d, double lambda) {
    // Needs d of at least λ/2; below that the arcsine has no value and the result is NaN.
    return kRadToDeg2 * std::asin(lambda / (2.0 * d));
}

double Instrument::xForDSpacing(double d, int axis) const {
    switch (axis) {
    case VLAxisType::TwoTheta: {
        const double wl = wavelength();
        // No reflection exists below λ/2, so 0 stands in; the clamp below only guards the limit
        // against rounding. With λ = 1.5405 and d = 3 the angle is about 29.75°.
        if (d < wl / 2.0) return 0.0;
        const double s = wl / (2.0 * d);
        return kRadToDeg2 * std::asin(s > 1.0 ? 1.0 : s);
    }
    case VLAxisType::DSpacing:
        return d;
    case VLAxisType::InverseDSpacing:
        return d > 0.0 ? 1.0 / d : 0.0;
    case VLAxisType::TimeOfFlight:
        return d * dSpacingToTOF;
    case VLAxisType::Energy:
        return invDSpacingToEnergy / d;
    case VLAxisType::Q:
        return d > 0.0 ? kTwoPi / d : 0.0;
    default:
        return 0.0;
    }
}

double Instrument::dSpacingForX(double x, int axis) const {
    switch (axis) {
    case VLAxisType::TwoTheta:
        // A very large d stands in for the infinite one at zero angle and avoids a division by
        // zero.
        if (x <= 0.0) return 100000.0;
        return wavelength() / 2.0 / std::sin(x * kPi / 360.0);
    case VLAxisType::DSpacing:
        return x;
    case VLAxisType::InverseDSpacing:
        return 1.0 / x;
    case VLAxisType::TimeOfFlight:
        return x / dSpacingToTOF;
    case VLAxisType::Energy:
        return invDSpacingToEnergy / x;
    case VLAxisType::Q:
        return kTwoPi / x;
    default:
        return 0.0;
    }
}

std::optional<double> Instrument::definedXForDSpacing(double d, int axis) const {
    // Written as a negated comparison so that NaN is refused too.
    if (!isKnownAxis(axis) || !(d > 0.0) || !std::isfinite(d)) return std::nullopt;
    if (axis == VLAxisType::TwoTheta && !(d >= wavelength() / 2.0)) return std::nullopt;
    const double x = xForDSpacing(d, axis);
    // Also refuses the 0 that a time-of-flight or energy factor not yet calculated would give.
    if (!(x > 0.0) || !std::isfinite(x)) return std::nullopt;
    return x;
}

std::optional<double> Instrument::definedDSpacingForX(double x, int axis) const {
    if (!isKnownAxis(axis) || !(x > 0.0) || !std::isfinite(x)) return std::nullopt;
    // Past 180° the sine of the half angle falls again and would give a d that belongs to a
    // smaller angle.
    if (axis == VLAxisType::TwoTheta && !(x <= 180.0)) return std::nullopt;
    const double d = dSpacingForX(x, axis);
    if (!(d > 0.0) || !std::isfinite(d)) return std::nullopt;
    return d;
}

double Instrument::instrumentalBroadeningAtX(double x) const {
    // Each fixed width is stated on its experiment's own axis and converted to the current one, so
    // x matters only for time of flight. There, on two-theta, differentiating Bragg's law gives 2
    // tan θ · Δd/d, in degrees.
    switch (simulationType) {
    case VLSimulationType::EnergyDispersiveXRay:
        return convertPeakWidth(peakWidthEDX, VLAxisType::Energy, axisType);
    case VLSimulationType::ConstantWavelengthElectron:
        return convertPeakWidth(peakWidthTEM, VLAxisType::InverseDSpacing, axisType);
    case VLSimulationType::TimeOfFlightNeutron:
        // Δd/d is constant: the width follows x on every axis but 2θ.
        if (axisType == VLAxisType::TwoTheta) return std::tan(x * kPi / 180.0 * 0.5) * resolutionTOF * 360.0 / kPi;
        return x * resolutionTOF;
    default:
        return convertPeakWidth(peakWidthTTH, VLAxisType::TwoTheta, axisType);
    }
}

double Instrument::convertPeakWidth(double w, int from, int to) const {
    if (from == to) return w;
    // The width about the reference d on the first axis as a range of d, then
    // that range on the second axis.
    const double h = w / 2.0, d0 = kReferenceD;
    double wd = w;
    // With λ = 1.5405, a width of 0.1° about d = 3 Å spans about 0.0099 Å, which on the 1/d axis
    // is about 0.0011 Å⁻¹. An unknown first axis leaves w taken as a width in d.
    if (isKnownAxis(from)) {
        const double x0 = xForDSpacing(d0, from);
        wd = std::fabs(dSpacingForX(x0 - h, from) - dSpacingForX(x0 + h, from));
    }
    if (!isKnownAxis(to)) return w;
    if (to == VLAxisType::DSpacing) return wd;
    const double dm = d0 - wd / 2.0, dp = d0 + wd / 2.0;
    if (to == VLAxisType::TwoTheta) {
        // Not clamped: a range beyond the wavelength's reach has no width.
        const double wl = wavelength();
        return (std::asin(wl / (2.0 * dm)) - std::asin(wl / (2.0 * dp))) * 360.0 / kPi;
    }
    // The absolute value is needed because x falls with growing d on 1/d, Q and energy but rises
    // on time of flight.
    return std::fabs(xForDSpacing(dm, to) - xForDSpacing(dp, to));
}

double Instrument::minDSpacing(double dMinSetting) const {
    // The small margin keeps d just above λ/2, where the angle reaches 180°: 1.5405 gives 0.77026.
    // Other axes have a floor of 0.1 Å.
    const double d = isWavelengthAxis(axisType) ? wavelength() * 0.5 + 1e-5 : 0.1;
    return std::max(d, dMinSetting);
}

bool Instrument::doubletApplies() const {
    if (simulationType != VLSimulationType::ConstantWavelengthXRay || monochromatic) return false;
    // Time of flight and energy belong to other instruments.
    if (!isWavelengthAxis(axisType)) return false;
    // A ratio of at least 0 keeps the divisor in doubletWeights at 1 or more; the default ratio of
    // 2 gives shares of 2/3 and 1/3.
    return lambda2 > 0.0 && wavelength() > 0.0 && std::isfinite(lambdaRatio) && lambdaRatio >= 0.0;
}

void Instrument::doubletWeights(double* first, double* second) const {
    *first = lambdaRatio / (1.0 + lambdaRatio);
    *second = 1.0 / (1.0 + lambdaRatio);
}

double peakHalfWidth(const Instrument& ins, double size, double eps, double x) {
    const double w = ins.instrumentalBroadeningAtX(x);
    const bool finiteSize = size < 10000.0;
    // Size and strain contributions, both full widths in units of the current axis like w, so that
    // they can be combined below.
    double s = 0.0, e = 0.0;
    switch (ins.axisType) {
    case VLAxisType::TwoTheta: {
        const double theta = x * 0.5 / kDegrees;
        // The Scherrer width Kλ / (L cos θ), turned from radians into degrees: 100 Å crystallites
        // at d = 3 Å and λ = 1.5405 add about 0.81°.
        if (finiteSize) s = kScherrer / size * ins.wavelength() * kDegrees / std::cos(theta);
        if (eps > 0.0) e = std::tan(theta) * eps * kStrainTwoTheta;
        break;
    }
    case VLAxisType::DSpacing:
        // A size spreads 1/d by K / L, and a step in 1/d is d² times smaller than the step in d it
        // causes: d = 3 and L = 100 give about 0.08 Å.
        if (finiteSize) s = kScherrer * x * x / size;
        if (eps > 0.0) e = x * eps;
        break;
    case VLAxisType::InverseDSpacing:
        s = kScherrer / size;
        e = x * eps * kStrainReciprocal;
        break;
    case VLAxisType::TimeOfFlight:
        // The size is converted to a flight time so that one conversion factor cancels and the
        // width comes out in time.
        if (finiteSize) s = kScherrer * x * x / ins.xForDSpacing(size, VLAxisType::TimeOfFlight);
        if (eps > 0.0) e = x * eps;
        break;
    case VLAxisType::Energy:
        // Energy is proportional to 1/d, so converting the size as if it were a d gives the spread
        // directly.
        s = kScherrer * ins.xForDSpacing(size, VLAxisType::Energy);
        e = x * eps * kStrainReciprocal;
        break;
    case VLAxisType::Q:
        s = kScherrer / size * kTwoPi;
        e = x * eps * kStrainReciprocal;
        break;
    default:
        break;
    }
    double full = 0.0;
    // Lorentzian widths add, Gaussian ones add in squares, and the mixed profile weights both sums
    // by eta. With w = 3, s = 4, e = 0 and eta = 0.2 the results are 7, 5 and 0.8 * 5 + 0.2 * 7 =
    // 5.4; an unknown profile gives 0.
    switch (ins.profileType) {
    case VLProfileType::Lorentzian:
        full = w + s + e;
        break;
    case VLProfileType::Gaussian:
        full = std::sqrt(w * w + s * s + e * e);
        break;
    case VLProfileType::PseudoVoigt:
        full = (1.0 - ins.eta) * std::sqrt(w * w + s * s + e * e) + ins.eta * (w + s + e);
        break;
    default:
        break;
    }
    return full / 2.0;
}

} // namespace velmora
