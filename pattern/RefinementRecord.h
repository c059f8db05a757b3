// What a document keeps of its window's refinement besides the patterns the
// refinement handed it: the setup the refinement was loaded with (peak
// profile and fitting range, and the measured pattern that range belongs to)
// and its last results (goodness of fit, the two profile residuals and every
// listed parameter with its value and esd, in the order and nesting the
// results view shows them). A plain value, so that the document can hand it
// to the writer on any thread.
#pragma once

#include <string>
#include <vector>

namespace velmora {

// One row of the results: a group (no value) or a value with its esd. A row
// belongs to the nearest row before it whose depth is one less.
struct RefinementResultRow {
    int depth = 0;
    std::string name;
    std::string path; // the parameter's path, as the exported table names it
    bool hasValue = false;
    double value = 0.0;
    double error = 0.0;
    bool operator==(const RefinementResultRow&) const = default;
};

struct RefinementRecord {
    // ---- the setup -----------------------------------------------------------------------
    std::string profile; // the profile's name, as the setup offers it
    double minX = 0.0, maxX = 0.0;
    std::string measuredTitle; // the measured pattern the range was chosen on

    // ---- the results ---------------------------------------------------------------------
    bool hasResults = false;
    double goodnessOfFit = 0.0;
    double weightedProfileResidual = 0.0; // percent
    double expectedProfileResidual = 0.0; // percent
    std::vector<RefinementResultRow> rows;

    bool operator==(const RefinementRecord&) const = default;
};

} // namespace velmora
