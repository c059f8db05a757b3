// The entries of a crystal's diffraction pipeline that the patterns call:
// the reflexion list for a set of plot settings, and the peak widths. They
// stand for the crystal's own diffractForPlot, calculatePeakWidthsForPlot
// and peakBroadeningForPlot until the crystal computes its reflexions itself;
// until then a crystal keeps the reflexions it was given.
#pragma once

class VLCrystal;
class VLPlotSpecs;

namespace VLCrystalPipeline {

// Computes the crystal's reflexions for the settings; true when a list was made.
bool diffractForPlot(VLCrystal& crystal, const VLPlotSpecs& plotSpecs, bool fastMode);
// Every reflexion's halfWidth from peakBroadeningForPlot at its position.
void calculatePeakWidthsForPlot(VLCrystal& crystal, const VLPlotSpecs& plotSpecs);
// The half width of a peak at x: instrumental width, crystallite size and strain.
double peakBroadeningForPlot(const VLCrystal& crystal, const VLPlotSpecs& plotSpecs, double x);

} // namespace VLCrystalPipeline
