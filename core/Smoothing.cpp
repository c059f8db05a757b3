/*
 * Smooths a run of points by a triangular weighted average or by sliding the nine-point filter
 * window along it.
 */
#include "core/Smoothing.h"

namespace velmora {

bool triangularSmoothing(const platform::Point* points, std::size_t n, long radius,
                         std::vector<platform::Point>& out) {
    out.clear();
    // The bound n / 3 also keeps n − 2r positive below: n = 6 with r = 2 passes and leaves 2
    // points.
    if (radius <= 0 || !points || static_cast<unsigned long>(radius) > n / 3) return false;
    const std::size_t r = static_cast<std::size_t>(radius);
    const double norm = static_cast<double>(r + 1);
    // The weights 1 − |k|/(r + 1), k = −r … r.
    std::vector<double> weight(2 * r + 1);
    for (std::size_t k = 0; k <= 2 * r; ++k) {
        const double distance = k < r ? static_cast<double>(r - k) : static_cast<double>(k - r);
        weight[k] = 1.0 - distance / norm;
    }
    const std::size_t count = n - 2 * r;
    out.resize(count);
    for (std::size_t j = 0; j < count; ++j) {
        const platform::Point* window = points + j;
        double sum = 0.0;
        for (std::size_t k = 0; k <= 2 * r; ++k) sum += weight[k] * window[k].y;
        // The weights add up to r + 1, for r = 1 as 0.5 + 1 + 0.5 = 2, so constant data keep their
        // height.
        out[j] = {points[r + j].x, sum / norm};
    }
    return true;
}

void savitzkyGolay9(const platform::Point* points, std::size_t count, double step, SmoothedSlope* out) {
    for (std::size_t i = 0; i < count; ++i) out[i] = savitzkyGolay9Window(points + i, step);
}

} // namespace velmora
