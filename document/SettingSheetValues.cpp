/*
 * Carries values between the plot settings and the plain structs that the setting sheets edit.
 * Reading, checking and applying are separate steps: the apply functions write what they are
 * given, so the matching check has to come first. Peak widths take a longer path, converted
 * between the axis they are stored on and the axis shown, in both directions.
 */
#include "document/SettingSheetValues.h"

#include "core/PlotCodes.h"
#include "pattern/VLPlotSpecs.h"

namespace velmora {

WavelengthValues wavelengthValues(const VLPlotSpecs& specs) {
    return {specs.lambda(), specs.lambda2(), specs.lambdaRatio(), specs.monochromatic()};
}

// The second line and the ratio are written for monochromatic radiation too, so what the sheet
// held is still there once the flag is cleared.
void applyWavelengthValues(VLPlotSpecs& specs, const WavelengthValues& values) {
    specs.setLambda(values.lambda);
    specs.setLambda2(values.lambda2);
    specs.setLambdaRatio(values.ratio);
    specs.setMonochromatic(values.monochromatic);
}

std::optional<InputProblem> checkWavelengthValues(const WavelengthValues& values) {
    if (auto p = checkWavelength(values.lambda)) return p;
    if (values.monochromatic) return std::nullopt;
    if (auto p = checkWavelength(values.lambda2)) return p;
    // The negated comparison also refuses a ratio that is not a number.
    if (!(values.ratio > 0.0))
        return InputProblem{"Invalid intensity ratio!", "Please enter a ratio greater than 0."};
    return std::nullopt;
}

namespace {

// The width kept for a storage axis (time of flight shows the 2θ one).
double keptPeakWidth(const VLPlotSpecs& specs, int axis) {
    switch (axis) {
    case VLAxisType::Energy:
        return specs.peakWidthEDX();
    case VLAxisType::InverseDSpacing:
        return specs.peakWidthTEM();
    default:
        return specs.peakWidthTTH();
    }
}

} // namespace

double shownPeakWidth(const VLPlotSpecs& specs) {
    // A simulation type without a storage axis falls back to two-theta here, so the field still
    // shows a width, while storeShownPeakWidth refuses to keep one for that type.
    const int axis = peakWidthStorageAxis(specs.simulationType()).value_or(VLAxisType::TwoTheta);
    return specs.convertPeakWidth(keptPeakWidth(specs, axis), axis, specs.axisType());
}

bool storeShownPeakWidth(VLPlotSpecs& specs, double width) {
    const std::optional<int> axis = peakWidthStorageAxis(specs.simulationType());
    if (!axis) return false;
    const double kept = specs.convertPeakWidth(width, specs.axisType(), *axis);
    // The comparison is exact and made on the storage axis, after conversion; a match still counts
    // as success.
    if (kept == keptPeakWidth(specs, *axis)) return true;
    if (*axis == VLAxisType::Energy)
        specs.setPeakWidthEDX(kept);
    else if (*axis == VLAxisType::InverseDSpacing)
        specs.setPeakWidthTEM(kept);
    else
        specs.setPeakWidthTTH(kept);
    return true;
}

PeakWidthValues peakWidthValues(const VLPlotSpecs& specs) {
    return {shownPeakWidth(specs), axisUnitsText(specs.axisType())};
}

std::optional<InputProblem> checkScaleXValues(const ScaleXValues& values) {
    return checkScaleFactor(values.scaleFactor);
}

ReflexionLimit reflexionLimitValues(const VLPlotSpecs& specs) {
    return {specs.dMin(), specs.maxNumRefs(), specs.restrictNumRefs()};
}

void applyReflexionLimitValues(VLPlotSpecs& specs, const ReflexionLimit& values) {
    specs.setDMin(values.dMin);
    specs.setMaxNumRefs(storedMaxNumRefs(static_cast<long long>(values.maxNumRefs)));
    specs.setRestrictNumRefs(values.restrictNumRefs);
}

std::optional<InputProblem> checkReflexionLimitValues(const ReflexionLimit& values) {
    // The count is widened to double because the shared check also takes numbers as typed.
    return checkReflexionLimit(values.dMin, values.restrictNumRefs, static_cast<double>(values.maxNumRefs));
}

} // namespace velmora
