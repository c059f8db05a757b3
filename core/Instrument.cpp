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

bool isKnownAxis(int axis) {
    return axis >= VLAxisType::TwoTheta && axis <= VLAxisType::Q;
}

} // namespace

double Instrument::tofFactorForGeometry(double distance, double theta) {
    return 2.0 * distance * kNeutronFlightTime * std::sin(theta);
}

double Instrument::energyFactorForGeometry(double theta) {
    return kHalfHC / std::sin(theta);
}

void Instrument::calculateConversionFactors() {
    dSpacingToTOF = tofFactorForGeometry(distanceTOF, thetaTOF);
    invDSpacingToEnergy = energyFactorForGeometry(thetaEDX);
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
    return kRadToDeg2 * std::asin(lambda / (2.0 * d));
}

double Instrument::xForDSpacing(double d, int axis) const {
    switch (axis) {
    case VLAxisType::TwoTheta: {
        const double wl = wavelength();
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

double Instrument::instrumentalBroadeningAtX(double x) const {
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
    return std::fabs(xForDSpacing(dm, to) - xForDSpacing(dp, to));
}

double Instrument::minDSpacing(double dMinSetting) const {
    const double d = isWavelengthAxis(axisType) ? wavelength() * 0.5 + 1e-5 : 0.1;
    return std::max(d, dMinSetting);
}

bool Instrument::doubletApplies() const {
    if (simulationType != VLSimulationType::ConstantWavelengthXRay || monochromatic) return false;
    // Time of flight and energy belong to other instruments.
    if (!isWavelengthAxis(axisType)) return false;
    return lambda2 > 0.0 && wavelength() > 0.0 && std::isfinite(lambdaRatio) && lambdaRatio >= 0.0;
}

void Instrument::doubletWeights(double* first, double* second) const {
    *first = lambdaRatio / (1.0 + lambdaRatio);
    *second = 1.0 / (1.0 + lambdaRatio);
}

} // namespace velmora
