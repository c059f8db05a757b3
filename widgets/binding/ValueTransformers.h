// Value transformers: the pure conversions between a model value and what a
// control shows, each on the fields that name it: the electron wavelength and
// its accelerating voltage, the slider scales of the time-of-flight
// resolution, the crystallite size and the strain, the detector's θ in
// radians shown as 2θ in degrees, the pseudo-Voigt test that enables η and
// the test of a switch that is off.
// A missing value stays missing. The tests answer 1 or 0.
#pragma once

#include <optional>
#include <string_view>

namespace velmora {

struct ValueTransformer {
    const char* name;
    double (*forward)(double);
    // Null where the control's value does not go back into the model.
    double (*reverse)(double);
    bool allowsReverseTransformation() const { return reverse != nullptr; }
    std::optional<double> transformedValue(std::optional<double> value) const;
    std::optional<double> reverseTransformedValue(std::optional<double> value) const;
};

// The transformer of the name; null for an unknown name.
const ValueTransformer* findValueTransformer(std::string_view name);

// Clamps to lo..hi; a NaN passes unchanged.
double clampValue(double x, double lo, double hi);

} // namespace velmora
