// The curves of the scattering-factor editor's plot, without any widget: for
// the chosen elements and ions, the X-ray form factor, the electron scattering
// amplitude or the neutron scattering length over sin θ/λ (or d* = 2 sin θ/λ),
// with the plot's title, axis labels and y maximum.
#pragma once

#include "platform/Color.h"
#include "platform/Geometry.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <string>
#include <vector>

class VLAtomicScatteringFactor;

namespace velmora {

// The tables of the editor (the user default "AtomicScatteringFactorsYAxis")
// and its x axes ("AtomicScatteringFactorsXAxis").
enum ScatteringTableType : int { XRayTable = 1, ElectronTable = 2, NeutronTable = 3 };
enum ScatteringXAxisType : int { DStarAxis = 1, SinThetaOverLambdaAxis = 2 };

struct ScatteringCurve {
    std::string symbol;
    platform::Color color;
    std::vector<platform::Point> points;
};

struct ScatteringPlot {
    std::vector<ScatteringCurve> curves;
    std::string title;
    std::string xLabel;
    std::string yLabel;
    double xMin = 0.0;
    double xMax = 0.0;
    double yMin = 0.0; // below 0 only for negative neutron lengths
    double yMax = 0.0;
};

// The colour of the curve at that place of the selection: red, blue, green,
// black, orange, purple, brown, then again from red.
platform::Color scatteringCurveColor(std::size_t index);

// A y maximum a little above the largest value, on a round step that grows
// with it (0.1 for 0; a negative value is kept).
double adjustYMax(double y);

// "X-ray Atomic Scattering Factor for ", "Electron Scattering Amplitudes for "
// or "Neutron Scattering Length for " and the symbols: "H, C and O"; at most
// eight, then "..." when more are chosen. Empty without symbols.
std::string scatteringPlotTitle(const std::vector<std::string>& symbols, int tableType);

// The plot of the chosen factors, in the order chosen, on `width` points from
// x = 0 in steps of xMax / width (xMax 4 on the d* axis, 2 on the sin θ/λ
// axis): X-ray factors and electron amplitudes at s = sin θ/λ, the neutron
// length the simulations use as a constant (0 while the factor's length is
// not marked as present). Another table type gives no curve points.
ScatteringPlot scatteringFactorPlot(const std::vector<const VLAtomicScatteringFactor*>& selected,
                                    int tableType, int xAxisType, int width);

// The keys of the editor's table columns for a table type: the symbol, the
// flag that makes simulations use the table's coefficients, the coefficients
// and the table's note.
const std::vector<std::string>& scatteringTableColumnKeys(int tableType);
// A column's heading: "Symbol", "Used", "a1" … "c", "b (fm)", "Note".
std::string scatteringTableColumnTitle(const std::string& key);

// The editor's split of table and plot after the divider moved: a pane lower
// than 100 points collapses (the first one looked at first); none when both
// stay or either is already collapsed.
std::optional<std::pair<int, int>> collapsedSplit(int first, int second);

// The largest x and y over every point, each starting from 0.
platform::Point autoScaledMaxima(const std::vector<std::vector<platform::Point>>& curves);

} // namespace velmora
