// Smoothing of measured data: the triangular moving average that measured
// patterns draw, and the nine-point Savitzky-Golay filter (smoothed value and
// first derivative) on which the automatic background rests.
//
// Points are (x, y) pairs in ascending x. Nothing here keeps state; results go
// into buffers the caller owns.
#pragma once

#include "platform/Geometry.h"

#include <cstddef>
#include <vector>

namespace velmora {

// Triangular smoothing with radius r: n − 2r points, the j-th at the x of
// point r + j with y = Σ_{k=−r..r} (1 − |k|/(r + 1)) · y(r + j + k) / (r + 1).
// False (out emptied) when r ≤ 0 or r > n / 3 (integer division).
bool triangularSmoothing(const platform::Point* points, std::size_t n, long radius,
                         std::vector<platform::Point>& out);

// Nine-point Savitzky-Golay coefficients, in window order (offsets −4 … 4):
// the quadratic smoothing weights over 231, the cubic first-derivative weights
// over 1188 (per point spacing), and the quadratic fits evaluated at the first
// and at the last point of the window, over 165.
inline constexpr int kSavitzkyGolayWindow = 9;
inline constexpr double kSavitzkyGolaySmoothing[9] = {-21, 14, 39, 54, 59, 54, 39, 14, -21};
inline constexpr double kSavitzkyGolaySmoothingNorm = 231.0;
inline constexpr double kSavitzkyGolaySlope[9] = {86, -142, -193, -126, 0, 126, 193, 142, -86};
inline constexpr double kSavitzkyGolaySlopeNorm = 1188.0;
inline constexpr double kSavitzkyGolayFirstPoint[9] = {109, 63, 27, 1, -15, -21, -17, -3, 21};
inline constexpr double kSavitzkyGolayLastPoint[9] = {21, -3, -17, -21, -15, 1, 27, 63, 109};
inline constexpr double kSavitzkyGolayEndNorm = 165.0;

// One window of the filter: the smoothed y and the first derivative.
struct SmoothedSlope {
    double value;
    double slope;
};

// One window: the nine points from `window` on, centred on window[4].
inline SmoothedSlope savitzkyGolay9Window(const platform::Point* window, double step) {
    double s = 0.0, d = 0.0;
    for (int k = 0; k < kSavitzkyGolayWindow; ++k) {
        s += kSavitzkyGolaySmoothing[k] * window[k].y;
        d += kSavitzkyGolaySlope[k] * window[k].y;
    }
    return {s / kSavitzkyGolaySmoothingNorm, d / kSavitzkyGolaySlopeNorm / step};
}

// The filter over `count` windows: the i-th (i = 0 … count − 1) centred on
// point i + 4, so that the points must hold count + 8 values. out[i] holds the
// smoothed y and the first derivative divided by `step` (dy/dx for points
// `step` apart).
void savitzkyGolay9(const platform::Point* points, std::size_t count, double step, SmoothedSlope* out);

} // namespace velmora
