// The plain reference of the graph's point reduction, for the tests that
// check it: a run of consecutive view points in one column or channel
// reduced to its first, lowest, highest and last point (earliest on ties),
// in their order.
#pragma once

#include "platform/Geometry.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace velmora::test {

// Appends the run's kept points to out and empties the run.
inline void flushRunExtremes(std::vector<platform::Point>& run, std::vector<platform::Point>& out) {
    if (run.empty()) return;
    std::size_t low = 0, high = 0;
    for (std::size_t i = 1; i < run.size(); ++i) {
        if (run[i].y < run[low].y) low = i;
        if (run[i].y > run[high].y) high = i;
    }
    std::vector<std::size_t> keep{0, low, high, run.size() - 1};
    std::sort(keep.begin(), keep.end());
    keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
    for (std::size_t i : keep) out.push_back(run[i]);
    run.clear();
}

} // namespace velmora::test
