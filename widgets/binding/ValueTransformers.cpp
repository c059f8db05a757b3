#include "widgets/binding/ValueTransformers.h"

#include <array>
#include <cmath>

namespace velmora {

double clampValue(double x, double lo, double hi) {
    if (x < lo) return lo;
    if (x > hi) return hi;
    return x;
}

namespace {

// Integer accessors read a double truncated toward zero.
double asInteger(double x) {
    return std::isfinite(x) ? std::trunc(x) : x;
}

constexpr double kParticleMin = 5.0, kParticleSpan = 9995.0, kParticleMax = 10000.0;
constexpr double kStrainMax = 0.1;

// Electron wavelength and accelerating voltage, relativistic, with the 2006
// CODATA h, mₑ, e and c: (h c)², (mₑ c²)², mₑ c² and 1000 e forward; h·1e10,
// 2 mₑ c² and 2 mₑ back.
double wavelengthToVoltage(double angstrom) {
    const double lambda = angstrom * 1e-10;
    return (std::sqrt(3.9459657260431316e-50 / (lambda * lambda) + 6.702867816839885e-27) -
            8.187104382405225e-14) /
           1.602176487e-16;
}

double voltageToWavelength(double kV) {
    const double e = kV * 1000.0 * 1.602176487e-19;
    return 6.62606896e-24 / std::sqrt((e / 1.6374208764810452e-13 + 1.0) * (1.82187643e-30 * e));
}

constexpr double kResolutionMin = 1e-5, kResolutionMax = 0.01, kResolutionSpan = 0.00999;

const std::array<ValueTransformer, 7> kTransformers = {{
    {"VLWavelengthToVoltage", wavelengthToVoltage, voltageToWavelength},
    {"VLResolutionSliderTransformer",
     [](double x) {
         return std::sqrt((clampValue(x, kResolutionMin, kResolutionMax) - kResolutionMin) / kResolutionSpan);
     },
     [](double x) {
         const double s = clampValue(x, 0.0, 1.0);
         return kResolutionSpan * s * s + kResolutionMin;
     }},
    {"ParticleSizeSliderTransformer",
     [](double x) {
         return std::sqrt((clampValue(x, kParticleMin, kParticleMax) - kParticleMin) / kParticleSpan);
     },
     [](double x) {
         const double t = clampValue(x, 0.0, 1.0);
         return t * t * kParticleSpan + kParticleMin;
     }},
    {"StrainSliderTransformer",
     [](double x) { return std::pow(clampValue(x, 0.0, kStrainMax) / kStrainMax, 0.3333333333333333); },
     [](double x) {
         const double t = clampValue(x, 0.0, 1.0);
         return t * t * t * kStrainMax;
     }},
    {"VLThetaRadiansToTwoThetaDegrees", [](double x) { return x * 114.5915590262; },
     [](double x) { return x * 0.00872664625995; }},
    // Profile type 4 is the pseudo-Voigt.
    {"VLProfileTypeIsPseudoVoigt", [](double x) { return asInteger(x) == 4.0 ? 1.0 : 0.0; }, nullptr},
    // A switch that is off (the Kα2 fields while not monochromatic); back, always 0.
    {"TWValueIsZero", [](double x) { return asInteger(x) == 0.0 ? 1.0 : 0.0; }, [](double) { return 0.0; }},
}};

} // namespace

std::optional<double> ValueTransformer::transformedValue(std::optional<double> value) const {
    if (!value) return std::nullopt;
    return forward(*value);
}

std::optional<double> ValueTransformer::reverseTransformedValue(std::optional<double> value) const {
    if (!value || !reverse) return std::nullopt;
    return reverse(*value);
}

const ValueTransformer* findValueTransformer(std::string_view name) {
    for (const ValueTransformer& t : kTransformers)
        if (name == t.name) return &t;
    return nullptr;
}

} // namespace velmora
