/*
 * Samples scattering curves for a selection of factors and derives what is needed to draw and
 * tabulate them. scatteringFactorPlot does the main work: it evaluates each factor along the x
 * axis, takes its colour from scatteringCurveColor, and tracks the extreme values that adjustYMax
 * turns into the y range, with scatteringPlotTitle naming the result. The column keys and headings
 * form a separate pair that must agree on how keys are spelled. The functions share no changing
 * state, so they can be called in any order.
 */
#include "crystal/ScatteringFactorCurves.h"

#include "crystal/VLAtomicScatteringFactor.h"

#include <algorithm>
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
    // The divisor follows the array's length, so colours can be added above without touching this
    // line.
    return kColors[index % std::size(kColors)];
}

// Rounds up to a step chosen by size: 50.1 gives 60, 24.1 gives 25, 3.2 gives 3.5 and 0.42 gives
// 0.5. A value already on its step is returned unchanged, so the largest point can lie exactly on
// the plot's edge.
double adjustYMax(double y) {
    if (y > 50.0) return std::ceil(y / 10.0) * 10.0;
    if (y > 24.0) return std::ceil(y / 5.0) * 5.0;
    if (y > 10.0) return std::ceil(y / 2.0) * 2.0;
    if (y > 4.0) return std::ceil(y);
    if (y > 1.0) return std::ceil(2.0 * y) / 2.0;
    if (y > 0.0) return std::ceil(10.0 * y) / 10.0;
    // A curve that is zero throughout still needs a y range of non-zero height.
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
        // The separator depends on how many symbols follow: with three, the first is followed by a
        // comma, the second by "and", the last by nothing.
        if (i + 2 < n)
            title += ", ";
        else if (i + 2 == n)
            title += " and ";
    }
    return title;
}

// Every pointer in selected must be valid, as each is dereferenced unchecked. The x range is half
// open: 400 points on the d* axis have a step of 0.01 and end at 3.99, not 4.
ScatteringPlot scatteringFactorPlot(const std::vector<const VLAtomicScatteringFactor*>& selected,
                                    int tableType, int xAxisType, int width) {
    ScatteringPlot plot;
    plot.xMin = 0.0;
    plot.xMax = xAxisType == DStarAxis ? 4.0 : 2.0;
    // A width of zero or less gives curves without points, and the step below then avoids dividing
    // by zero.
    const int n = width > 0 ? width : 0;
    const double step = n > 0 ? (plot.xMax - plot.xMin) / n : 0.0;
    // Both extremes start at 0, so the y range always includes the zero line.
    double largest = 0.0, smallest = 0.0;
    std::vector<std::string> symbols;
    for (std::size_t i = 0; i < selected.size(); ++i) {
        const VLAtomicScatteringFactor& factor = *selected[i];
        ScatteringCurve curve{factor.symbol(), scatteringCurveColor(i), {}};
        // For an unknown table type the curve is still added with its symbol and colour, so curves
        // stay parallel to selected.
        if (tableType >= XRayTable && tableType <= NeutronTable) {
            curve.points.reserve(static_cast<std::size_t>(n));
            for (int k = 0; k < n; ++k) {
                const double x = plot.xMin + k * step;
                // Since d* = 1/d = 2s, an x of 2 on the d* axis means s = 1 and d = 0.5 Å.
                const double s = xAxisType == DStarAxis ? x / 2.0 : x;
                // s = 0 is d = ∞, where the evaluations give their value at s = 0.
                const double d = s > 0.0 ? 0.5 / s : std::numeric_limits<double>::infinity();
                double value = 0.0;
                if (tableType == XRayTable)
                    value = factor.xrayScatteringFactorForDSpacing(d);
                else if (tableType == ElectronTable)
                    value = factor.electronScatteringAmplitudeForDSpacing(d);
                else
                    value = factor.neutronScatteringLength();
                curve.points.push_back({x, value});
                if (value > largest) largest = value;
                if (value < smallest) smallest = value;
            }
        }
        symbols.push_back(factor.symbol());
        plot.curves.push_back(std::move(curve));
    }
    plot.xLabel = xAxisType == DStarAxis ? "d*" : "sin θ / λ";
    static const char* const kYLabels[] = {"fx", "fe", "b"};
    // The label index relies on the table types being numbered consecutively from 1; the range
    // check keeps it within the array.
    if (tableType >= XRayTable && tableType <= NeutronTable) plot.yLabel = kYLabels[tableType - 1];
    plot.title = scatteringPlotTitle(symbols, tableType);
    plot.yMax = adjustYMax(largest);
    // Negative lengths (H, Ti, Mn, ...) stay inside the plot.
    plot.yMin = smallest < 0.0 ? -adjustYMax(-smallest) : 0.0;
    return plot;
}

// The lists are built once and live until the program ends, so the returned reference stays valid.
// Coefficient keys end in a single digit, which scatteringTableColumnTitle depends on.
const std::vector<std::string>& scatteringTableColumnKeys(int tableType) {
    static const std::vector<std::string> xray = [] {
        std::vector<std::string> k = {"symbol", "hasXLo"};
        for (int i = 0; i < 9; ++i) k.push_back("xLo" + std::to_string(i));
        k.push_back("xNote");
        return k;
    }();
    static const std::vector<std::string> electron = [] {
        std::vector<std::string> k = {"symbol", "hasELo"};
        for (int i = 0; i < 10; ++i) k.push_back("eLo" + std::to_string(i));
        k.push_back("eNote");
        return k;
    }();
    static const std::vector<std::string> neutron = {"symbol", "hasB", "b", "nNote"};
    static const std::vector<std::string> none = {"symbol"};
    switch (tableType) {
    case XRayTable:
        return xray;
    case ElectronTable:
        return electron;
    case NeutronTable:
        return neutron;
    default:
        return none;
    }
}

std::string scatteringTableColumnTitle(const std::string& key) {
    if (key == "symbol") return "Symbol";
    if (key == "hasXLo" || key == "hasELo" || key == "hasB") return "Used";
    if (key == "xNote" || key == "eNote" || key == "nNote") return "Note";
    if (key == "b") return "b (fm)";
    // X-ray: a1 b1 ... a4 b4 c; electron: a1 b1 ... a5 b5 (f = Σ a exp(−b s²) [+ c]).
    if (key.size() == 4 && (key.rfind("xLo", 0) == 0 || key.rfind("eLo", 0) == 0)) {
        // Even positions are a and odd ones b, numbered in pairs: "xLo5" gives b3. Position 8 is c
        // for X-rays but a5 for electrons.
        const int i = key[3] - '0';
        if (key[0] == 'x' && i == 8) return "c";
        return std::string(i % 2 == 0 ? "a" : "b") + std::to_string(i / 2 + 1);
    }
    // An unrecognised key serves as its own heading.
    return key;
}

// The collapsed pane's height goes to the other, so the total is kept: 80 and 300 become 0 and
// 380.
std::optional<std::pair<int, int>> collapsedSplit(int first, int second) {
    if (first <= 0 || second <= 0) return std::nullopt;
    if (first < 100) return std::pair{0, first + second};
    if (second < 100) return std::pair{first + second, 0};
    return std::nullopt;
}

// Without points the result is (0, 0), and negative coordinates never lower it.
platform::Point autoScaledMaxima(const std::vector<std::vector<platform::Point>>& curves) {
    platform::Point most{0.0, 0.0};
    for (const auto& curve : curves)
        for (const platform::Point& p : curve) {
            most.x = std::max(most.x, p.x);
            most.y = std::max(most.y, p.y);
        }
    return most;
}

} // namespace velmora
