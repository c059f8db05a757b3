// The values of the window's setting sheets (wavelength, electron wavelength,
// instrumental peak width, x scaling of measured data, reflexion limit and
// plot title): what each sheet shows and gives back, read from and written to
// the plot settings, and the check that keeps a sheet open on OK. The
// instrumental width is kept per simulation type on an axis of its own and
// shown on the present x axis (peakWidthStorageAxis); the pane and the
// sheet both read and keep it here.
#pragma once

#include "document/SimulationRules.h"
#include "document/WindowCommandRules.h"

#include <optional>
#include <string>

class VLPlotSpecs;

namespace velmora {

// ---- wavelength ----------------------------------------------------------------------------------

struct WavelengthValues {
    double lambda = 1.5406, lambda2 = 1.54434, ratio = 2.0;
    bool monochromatic = true;
    bool operator==(const WavelengthValues&) const = default;
};
WavelengthValues wavelengthValues(const VLPlotSpecs& specs);
void applyWavelengthValues(VLPlotSpecs& specs, const WavelengthValues& values);
// The second line and the ratio are checked only when they are used.
std::optional<InputProblem> checkWavelengthValues(const WavelengthValues& values);

// The electron wavelength, Å; the 100 kV value at first.
struct ElectronWavelengthValues {
    double wavelength = 0.037014;
    bool operator==(const ElectronWavelengthValues&) const = default;
};

// ---- instrumental peak width ----------------------------------------------------------------------

// The width of the present simulation type on the present x axis.
double shownPeakWidth(const VLPlotSpecs& specs);
// Keeps a width given on the present x axis for the present simulation
// type; false (nothing changed) for a type that keeps none. A width that
// converts to the one kept already is not set again.
bool storeShownPeakWidth(VLPlotSpecs& specs, double width);

struct PeakWidthValues {
    double peakWidth = 0.2;
    // The units shown beside the field, those of the present x axis.
    std::string units = "\u00b0";
    bool operator==(const PeakWidthValues&) const = default;
};
PeakWidthValues peakWidthValues(const VLPlotSpecs& specs);

// ---- measured data and plot --------------------------------------------------------------------

// The factor by which the x values of the selected measured patterns are multiplied.
struct ScaleXValues {
    double scaleFactor = 1000.0;
    bool operator==(const ScaleXValues&) const = default;
};
std::optional<InputProblem> checkScaleXValues(const ScaleXValues& values);

struct PlotTitleValues {
    std::string plotTitle;
    bool operator==(const PlotTitleValues&) const = default;
};

// ---- reflexion limit ------------------------------------------------------------------------------

ReflexionLimit reflexionLimitValues(const VLPlotSpecs& specs);
void applyReflexionLimitValues(VLPlotSpecs& specs, const ReflexionLimit& values);
std::optional<InputProblem> checkReflexionLimitValues(const ReflexionLimit& values);

} // namespace velmora
