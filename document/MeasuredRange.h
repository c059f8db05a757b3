// Whether the x values of measured data can be read on a document's x axis:
// 2θ reaches 180° at most, and each other axis has a range beyond which no
// powder pattern lies (d-spacings up to 1000 Å, 1/d and 2π/d of d down to
// 0.05 Å, time of flight up to 1000 ms, energy up to 1000 keV). Data
// outside it would open as an empty graph; the rule names the range and the
// axes on which the values could lie instead.
#pragma once

#include <optional>
#include <string>

namespace velmora {

struct MeasuredRangeProblem {
    std::string message;
    std::string info;
};

// None when [xMin, xMax] can lie on the axis (codes of VLAxisType).
std::optional<MeasuredRangeProblem> measuredRangeProblem(const std::string& title, double xMin, double xMax,
                                                         int axisType);

} // namespace velmora
