#include "crystal/ScatteringFactorCurves.h"

#include "crystal/VLAtomicScatteringFactor.h"

#include <cmath>
#include <limits>

namespace velmora {

platform::Color scatteringCurveColor(std::size_t index) {
    static const platform::Color kColors[] = {
        {1.0, 0.0, 0.0, 1.0}, // red
        {0.0, 0.0, 1.0, 1.0}, // blue
        {0.0, 0.5, 0.0, 1.0}, // green
        {0.0, 0.0, 0.0, 1.0}, // black
        {1.0, 0.5, 0.0, 1.0}, // orange
        {0.5, 0.0, 0.5, 1.0}, // purple
        {0.6, 0.4, 0.2, 1.0}, // brown
    };
    return kColors[index % std::size(kColors)];
}

double adjustYMax(double y) {
    if (y > 50.0) return std::ceil(y / 10.0) * 10.0;
    if (y > 24.0) return std::ceil(y / 5.0) * 5.0;
    if (y > 10.0) return std::ceil(y / 2.0) * 2.0;
    if (y > 4.0) return std::ceil(y);
    if (y > 1.0) return std::ceil(2.0 * y) / 2.0;
    if (y > 0.0) return std::ceil(10.0 * y) / 10.0;
    if (y == 0.0) return 0.1;
    return y;
}

std::string scatteringPlotTitle(const std::vector<std::string>& symbols, int tableType) {
    if (symbols.empty()) return {};
    std::string title;
    switch (tableType) {
    case XRayTable:
        title = "X-ray Atomic Scattering Factor for ";
        break;
    case ElectronTable:
        title = "Electron Scattering Amplitudes for ";
        break;
    case NeutronTable:
        title = "Neutron Scattering Length for ";
        break;
    default:
        break;
    }
    const std::size_t n = symbols.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i == 8) {
            title += "...";
            break;
        }
        title += symbols[i];
        if (i + 2 < n)
            title += ", ";
        else if (i + 2 == n)
            title += " and ";
    }
    return title;
}

ScatteringPlot scatteringFactorPlot(const std::vector<const VLAtomicScatteringFactor*>& selected,
                                    int tableType, int xAxisType, int width) {
    ScatteringPlot plot;
    plot.xMin = 0.0;
    plot.xMax = xAxisType == DStarAxis ? 4.0 : 2.0;
    const int n = width > 0 ? width : 0;
    const double step = n > 0 ? (plot.xMax - plot.xMin) / n : 0.0;
    double largest = 0.0;
    std::vector<std::string> symbols;
    for (std::size_t i = 0; i < selected.size(); ++i) {
        const VLAtomicScatteringFactor& factor = *selected[i];
        ScatteringCurve curve{factor.symbol(), scatteringCurveColor(i), {}};
        if (tableType >= XRayTable && tableType <= NeutronTable) {
            curve.points.reserve(static_cast<std::size_t>(n));
            for (int k = 0; k < n; ++k) {
                const double x = plot.xMin + k * step;
                const double s = xAxisType == DStarAxis ? x / 2.0 : x;
                // s = 0 is d = ∞, where the evaluations give their value at s = 0.
                const double d = s > 0.0 ? 0.5 / s : std::numeric_limits<double>::infinity();
                double value = 0.0;
                if (tableType == XRayTable)
                    value = factor.xrayScatteringFactorForDSpacing(d);
                else if (tableType == ElectronTable)
                    value = factor.electronScatteringAmplitudeForDSpacing(d);
                else
                    value = factor.b();
                curve.points.push_back({x, value});
                if (value > largest) largest = value;
            }
        }
        symbols.push_back(factor.symbol());
        plot.curves.push_back(std::move(curve));
    }
    plot.xLabel = xAxisType == DStarAxis ? "d*" : "sin θ / λ";
    static const char* const kYLabels[] = {"fx", "fe", "b"};
    if (tableType >= XRayTable && tableType <= NeutronTable) plot.yLabel = kYLabels[tableType - 1];
    plot.title = scatteringPlotTitle(symbols, tableType);
    plot.yMax = adjustYMax(largest);
    return plot;
}

} // namespace velmora
